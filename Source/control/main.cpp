// TORVAN: started with one argument, the job name.
#include "control/program.h"

int main(int argc, char** argv) { return torvan::RunProgram(argc, argv); }

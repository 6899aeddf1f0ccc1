#include "control/units.h"

int main(int, char**) {
  torvan::Console() << "TORVAN\n";
  return 0;
}

// The main program: start-up, the job input, the parameter vector, the task
// and the end of the run.
#pragma once

namespace torvan {

// The whole run; fatal errors (RunStop) end it with their status after the
// units are flushed and closed. Returns the exit status of the program.
int RunProgram(int argc, char** argv);
// The life of a run from start-up to the calculation time (throws RunStop).
// argv[1] is the job name; without one the run stops with a usage line.
void MainProgram(int argc, char** argv);
// Collects the flagged parameters of the potential table into gCtl.par and
// applies the OPTVAL values when their number matches.
void BuildParVector();
// Runs the task chosen by iTask.
void DispatchTask();
// " Calculation time:" line for t seconds (when iPrint > 0) and the date.
void PrintCalculationTime(double t);

}  // namespace torvan

// Main program: start-up, the job input loop, the task lines with the
// run-wide settings and OPTVAL, the parameter vector and the dispatch by task.
#pragma once

#include <string>

namespace torvan {

class LineFile;

// The whole run; fatal errors (RunStop) end it with their status after the
// units are flushed and closed. Returns the exit status of the program.
int RunProgram(int argc, char** argv);
// The life of a run from start-up to the calculation time (throws RunStop).
void MainProgram(int argc, char** argv);

// Reads JobInput() up to STOP/EXIT or its end; iecho is the unit that echoes
// the keywords of task lines (0: none).
void ReadJobInput(int iecho);
// One task line: line upper-cased, cut at "!", "#" blanked; copy is the line
// as read (left-adjusted, case kept). OPTVAL reads its block from in.
void ReadTaskLine(const std::string& line, const std::string& copy, int iecho, LineFile& in);
// The lines after an OPTVAL keyword up to a blank line (appended to OptVal).
void ReadOptValBlock(LineFile& in);
// Collects the flagged parameters of the potential table into gCtl.par and
// applies the OPTVAL values when their number matches.
void BuildParVector();
// GROWTH: replaces the structures read by clusters of NBEG..NEND atoms of the
// element of the first atom read last, with coordinates drawn from [0,1).
void BuildGrowthSeries();
// Runs the task chosen by iTask.
void DispatchTask();
// " Calculation time:" line for t seconds (when iPrint > 0) and the date.
void PrintCalculationTime(double t);
// One "name = value" line per run-wide setting of the task lines.
std::string DumpSettings();

}  // namespace torvan

// Running an external program (LAMMPS, Gaussian 09): one command line through
// the command interpreter, the exchange files it leaves, and the report of a
// failed exchange.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvan {

struct CommandStatus {
  bool started = false;  // false: the command interpreter could not be run
  int sysError = 0;      // errno when not started
  int exitCode = 0;      // exit status of the command line (128 + signal when killed)
};

// Pauses 10 ms, runs the command line in the folder ("" the working folder)
// and waits for it, and pauses 10 ms more when it ran. The command runs in a
// process group of its own, to which a stop signal of the run is passed on;
// after it the stop is taken (RunStop). Nothing of the group outlives the
// command, nor the run: what the command leaves running is killed when it
// ends, and a watcher in the group ends the group when the run ends first,
// however it ends (SIGKILL too).
CommandStatus RunCommandLine(const std::string& command, const std::string& folder = "");

// The exchange file name in the job's folder, where the external programs run.
std::string ExchangePath(std::string_view name);
// The lock file stem.lock of the job's folder.
std::string ExchangeLockPath(const std::string& stem);
// Takes the lock file stem.lock of the job's folder for the rest of the run,
// so that two runs in one folder never share the exchange files stem.*: a
// second run stops with " ERROR!" naming the program.
void HoldExchangeLock(const std::string& stem, const std::string& program);
// A file that an external program writes in the job's folder by itself: its
// name (relative to the job's folder, or absolute), what it is for the
// messages ("its log"), and the line of the job template that names it (0 for
// a name of the program's own).
struct ProgramOutput {
  std::string name;
  std::string what;
  int templateLine = 0;
};
// Stops the run before the program is started when one of its outputs is, by
// any name, a file that the run reads or writes: the ERROR names both files.
void CheckProgramOutputs(const std::string& program, const std::string& templatePath,
                         const std::vector<ProgramOutput>& outputs);

// Exit status of the command interpreter for a command it cannot find.
inline constexpr int kCommandNotFound = 127;

// Whole file into text; false when it cannot be opened.
bool ReadTextFile(const std::string& path, std::string& text);
// The lines of a text file (ends of line removed); false when it cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
// The lines of the job template at path as it is now, or of the default text
// that a missing one gets (a template that cannot be read gives none: its
// first use says why).
void TemplateLines(const std::string& path, const std::string& defaultText, std::vector<std::string>& lines);
// Writes the text as the whole file; false when that fails.
bool WriteTextFile(const std::string& path, std::string_view text);
bool FileExists(const std::string& path);
// Removes the file when it exists; false when it exists and stays.
bool RemoveFile(const std::string& path);

// Text of the exchange files.
// Next line of text from pos (without its end of line); false at the end.
bool NextLine(std::string_view text, size_t& pos, std::string_view& line);
// Blank-separated words of a line (blanks and tabs).
void LineWords(std::string_view line, std::vector<std::string_view>& w);
// A finite number in the whole word (C or Fortran D exponent); false for
// inf, nan and anything that is no number.
bool ParseFinite(std::string_view word, double& x);

// Reports a failed exchange to the structure report (unit 6) and the job
// report. When the server has never succeeded in this run the fault lies in
// the set-up, and the run stops; otherwise the failure is counted and the
// run goes on, to end with exit status 1.
void ExternalFailure(const std::string& message, bool serverEverSucceeded);

}  // namespace torvan

// Output units and the run stop.
//
// kStructureReport is the structure report stream: the structure's report file
// while one is open on it, otherwise the console. kJobReport is the job
// report. Other unit numbers are files opened with OpenUnit. A unit that is
// not open writes to a sink that drops its output.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace torvan {

// The fixed units of the run.
inline constexpr int kStructureReport = 6;  // the structure's report file while one is open, else the console
inline constexpr int kJobReport = 7;        // JOB.out
inline constexpr int kPdbFile = 9;          // JOB.pdb, opened and closed at each write
inline constexpr int kLmFile = 9;           // LM file of a global search, opened and closed at each write
inline constexpr int kBestParCopy = 2;      // copy of the ReaxFF parameter file with the best set of an ABC fit
inline constexpr int kGrowthTable = 21;     // JOB.gro, open from the first to the last structure of a search
inline constexpr int kIrcPathFile = 31;     // StrFwd or StrRev, open while an IRC path with PRINT runs
inline constexpr int kAnalysisMonitor = 2;  // monitor file of the analysis of saved minima (fine optimisation log)

std::ostream& Unit(int iu);
bool UnitIsOpen(int iu);
// Opens (replacing) or appends; closes whatever was open on that unit first.
// Returns false when the file cannot be opened. what names the kind of file
// in the message of a write that fails. The run opens the files it names
// through OpenResultFile (or checks them as it does).
bool OpenUnit(int iu, const std::string& path, bool append = false, const std::string& what = "file");
// Opens a result file on unit iu, replacing it. A name that reaches no
// regular file, or a file the run reads, stops the run before the open (see
// CheckOutputFile); one that cannot be opened stops it with " ERROR! Cannot
// open the <what> <path>".
void OpenResultFile(int iu, const std::string& path, const std::string& what);
// Holds what is written to unit iu in memory: its file, path, is neither
// opened nor made empty before OpenHeldUnit. A held unit still open at the
// close is written then, unless its file is refused (OutputRefusal) by then:
// refusedHead and the refusal are the message.
void HoldUnit(int iu, const std::string& path, const std::string& what, const std::string& refusedHead);
// Opens the file of a held unit, replacing it, and writes what the unit
// holds; false when it cannot be opened (the unit is closed).
bool OpenHeldUnit(int iu);
// Forgets a held unit and what it holds.
void DropHeldUnit(int iu);
// Opens a result file on unit iu that replaces the file path reaches whole:
// the unit writes a temporary file beside it, which CloseUnit renames onto it
// once written to its end (removed otherwise), so that a run stopped midway
// leaves the old file or the new one, never a part. Checked as
// CheckOutputFile with afterStartReads. A file that cannot be replaced whole
// is written in place (see CheckReplacingFile).
void OpenReplacingFile(int iu, const std::string& path, const std::string& what);
// Checks a file that OpenReplacingFile will write, before the run writes
// anything: as CheckOutputFile with afterStartReads, and whether a temporary
// file can be made beside the file that path reaches. When none can, the
// file is written in place (a WARNING names its folder and why); when the
// file cannot be written (or made) either, the run stops naming both.
// OpenReplacingFile also writes in place a file whose folder refuses the
// temporary file or the rename later, with the same WARNING.
void CheckReplacingFile(const std::string& path, const std::string& what);
// A file that was not written to its end (disk full, a failed write, flush
// or close) stops the run with " ERROR! Cannot write the <what> <path>": at
// the next Unit() of it or at its CloseUnit.
void CloseUnit(int iu);
// Position in the file of the next byte written to unit iu; -1 when no file
// is open on it.
long long UnitPosition(int iu);
// Takes the bytes [from, to) that unit iu wrote out of its file; what was
// written after them moves up and the unit writes on at the new end. False,
// the file unchanged, when the span is not within the file or the file
// cannot be read back.
bool CutUnitText(int iu, long long from, long long to);
// Writes what the open units hold in their buffers to their files (a write
// that fails is found at the next Unit() or the close, as any other).
void FlushAllUnits();
// FlushAllUnits when the last one is half a second ago or more; called where
// the run polls (CheckStopSignal), so that the reports reach the disk as the
// run goes.
void FlushUnitsWhenDue();
// Closes every unit, the job report last; a file not written to its end is
// named on the console (and in the job report). False when there was one.
bool CloseAllUnits();
// Console stream (standard output).
std::ostream& Console();
// Flushes the console; false, with " ERROR! Cannot write the console
// (standard output)" in the job report, when output to it was lost (a full
// disk).
bool ConsoleWritten();

// Thrown to end the run; main() flushes and closes every unit and returns
// `status`. status 0 is a normal end requested by a routine.
struct RunStop : std::runtime_error {
  int status;
  // A stop the run asks for after doing its work (not a fault of the line
  // being read): the input reader does not name that line.
  bool planned = false;
  // The signal (SIGTERM, SIGINT) that stopped the run; 0 for other stops.
  int signal = 0;
  explicit RunStop(int st, const std::string& why = "run stopped") : std::runtime_error(why), status(st) {}
};

[[noreturn]] void StopRun(int status = 1, const std::string& why = "run stopped");

// Writes the message line to the console and to the job report (after the
// counts of WriteWarningCounts), then stops the run with status 1.
[[noreturn]] void FatalError(const std::string& message);

// Where a WARNING goes besides the job report, which holds every one.
enum class WarnAlso {
  Console,          // the console
  None,             // nowhere else
  StructureReport,  // unit 6: the structure report file while one is open, else the console
};
// The place in the code that words a WARNING (its kind), taken as a default
// argument: WarningPlace::Here() there gives the place of the caller.
struct WarningPlace {
  const char* file;
  int line;
  static constexpr WarningPlace Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {file, line};
  }
};
// WARNINGs of one kind written to the job report and the console; the rest
// are counted.
inline constexpr int kWarningsPerKind = 20;
// Writes a WARNING as its message stands (one or more lines; a line end is
// added when it has none), with the control characters of the input text it
// repeats shown as text (ShownText). Its kind is the place in the code that
// words it, the default argument: the same template, whatever its values.
// Of each kind the first kWarningsPerKind go to the job report and the
// console; a structure report file gets every one.
void WriteWarning(const std::string& message, WarnAlso also = WarnAlso::Console,
                  WarningPlace kind = WarningPlace::Here());
// For each kind with WARNINGs left out since the last call, one line with
// their number and the first of the kind, in the job report and, when some
// of them were for the console, there. Called where the input is read, at the
// end of the run and before an ERROR that stops it.
void WriteWarningCounts();
// Forgets the WARNINGs written (a new run).
void ForgetWarnings();

}  // namespace torvan

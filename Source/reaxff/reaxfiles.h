// The ReaxFF parameter files: the standard force-field file (".rpm"), the
// sectioned file (".rps") and their writer.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "reaxff/reaxparams.h"

namespace torvan {

class LineFile;

// A line of a parameter file being read, for the messages of the readers.
struct ReaxFileLine {
  const std::string& file;
  int lineNo;  // 1-based
  std::string_view text;
};

// Stops the run with " ERROR! <what>" naming the file, the line and its text.
[[noreturn]] void ReaxFileError(const ReaxFileLine& at, const std::string& what);

// Reads the standard file into a fresh set and rebuilds the pair tables.
// Every position read is kept in the set, general item k in its own place
// (item 30 as 0.01 times the number written). Bad input stops the run with
// an ERROR naming the file and line.
void ReadReaxRPM(const std::string& FileName, ReaxParamSet& set);
// The standard file of a REAX line: taper radii and shielding that leave the
// energy undefined stop, readings a user may not expect are named.
void CheckReaxRpmSet(const ReaxParamSet& set, const std::string& name);

// Value line of the standard file: the text before the first "!", split at
// blanks (20 words count), stored as numbers into Values[Start..]; positions
// Start..End-1 that the line does not reach are 0. Prints the count warning
// (console and job report) when the line does not hold End - Start numbers;
// a lastLine (the end of the file) with fewer stops the run: the file was cut.
void ParseReaxParLine(const ReaxFileLine& at, double* Values, int Start, int End, bool lastLine = false);

// What the reader of the sectioned file takes a line after the first for:
// empty or a "!" comment, a section line (its first word holds a section
// key), or a parameter row.
enum class RpsLineKind { Comment, Section, Row };
RpsLineKind RpsLineKindOf(std::string_view line);

// Reads the sectioned file from the current line of in to its end into the
// global set, the descriptors and the REAX column of the potential table.
void ReadReaxRps(LineFile& in);

// What a row of the sectioned file sets, for the messages: the name of its
// item and its entry, e.g. "Des of *BOND 1 2 (C - H)".
std::string ReaxRowName(const ReaxParamSet& set, const ReaxParDesc& d);

// Writes the global set: Mode 1 the sectioned layout (NParOut = rows
// written), Mode 2 the standard layout; other modes write nothing.
void WriteReaxParams(std::ostream& os, int Mode, int& NParOut, std::string_view Comment);

}  // namespace torvan

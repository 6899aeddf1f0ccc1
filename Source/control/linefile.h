// Sequential text file read line by line, with one-line step back, as the job
// input (unit 5) and the other input files need; and the bounded read of a
// whole file that every reader of the program goes through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvan {

// Limits of a file read whole: no line of more than kMaxFileLineChars
// characters, no more than the size given by the reader (kMaxInputFileBytes
// for input files, kMaxResultFileBytes for the lists of minima and the
// outputs of external programs) and no more lines than a sixteenth of it (the
// lines are held one by one). A file beyond them (an endless line such as
// /dev/zero's, or a file that is not one of the program's) stops the run.
inline constexpr size_t kMaxFileLineChars = 100000;
inline constexpr size_t kMaxInputFileBytes = size_t{64} << 20;
inline constexpr size_t kMaxResultFileBytes = size_t{256} << 20;

enum class FileRead { Ok, CannotOpen, NotRegular, ReadFailed, TooLarge, TooManyLines, LineTooLong };

// What a file read is to the run: an input (noted, so that no output of the
// run goes onto it), an input read once, whole, at the start of a search (an
// ABCINIT bank, which the search's own bank may replace afterwards), or an
// output read back (of an external program, or the old content of a file
// about to be replaced).
enum class ReadOf { Input, StartInput, Output };

struct FileId;

// Reads the file at path into text, stopping at the first limit passed;
// lineNo is then the 1-based line that passed it. A name that reaches no
// regular file (a folder, FIFO, device or socket) gives NotRegular before
// anything is opened; id is set to the file read.
FileRead ReadBoundedFile(const std::string& path, size_t maxBytes, std::string& text, size_t* lineNo = nullptr,
                         FileId* id = nullptr);
// Reads as ReadBoundedFile; a file that is not a regular file stops the run
// with " ERROR! The <kind> <path> cannot be read (not a regular file).", a
// limit passed with " ERROR! The <kind> <path> ..." naming the limit (and the
// line). Returns Ok, CannotOpen (errno then tells why) or ReadFailed.
FileRead ReadFileWithin(const std::string& path, size_t maxBytes, std::string_view kind, std::string& text,
                        ReadOf use = ReadOf::Input);

class LineFile {
 public:
  // Reads the whole file within the limits (kind names the file in the
  // message of a limit passed); false when it cannot be opened or read.
  bool Open(const std::string& path, std::string_view kind = "input file", size_t maxBytes = kMaxInputFileBytes);
  // Takes the lines of text as the content of the file named path.
  void Assign(std::string_view text, const std::string& path);
  bool IsOpen() const { return open_; }
  void Close();
  // Next line without its line end (LF or CR LF); false at end of file.
  bool ReadLine(std::string& line);
  // Steps back one line (no effect at the start).
  void BackSpace();
  void Rewind() { pos_ = 0; }
  // Lines read so far: the 1-based number of the line read last.
  size_t Position() const { return pos_; }
  size_t LineCount() const { return lines_.size(); }
  // Line i (0-based) as stored, without its line end.
  const std::string& Line(size_t i) const { return lines_[i]; }
  const std::string& Path() const { return path_; }
  // True when no line after the one read last holds more than blanks.
  bool OnlyBlankLinesLeft() const;

 private:
  std::vector<std::string> lines_;
  size_t pos_ = 0;
  bool open_ = false;
  std::string path_;
};

// The job input file, unit 5.
LineFile& JobInput();

// " WARNING! Line N of PATH: ", the head of a warning on line N of in (the
// line read last when N is 0).
std::string WarningHead(const LineFile& in, size_t line = 0);

}  // namespace torvan

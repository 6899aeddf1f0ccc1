// Sequential text file read line by line, with one-line step back, as the job
// input (unit 5) and the other input files need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvan {

class LineFile {
 public:
  // Reads the whole file; false when it cannot be opened.
  bool Open(const std::string& path);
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

 private:
  std::vector<std::string> lines_;
  size_t pos_ = 0;
  bool open_ = false;
  std::string path_;
};

// The job input file, unit 5.
LineFile& JobInput();

}  // namespace torvan

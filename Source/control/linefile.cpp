#include "control/linefile.h"

#include <fstream>

namespace torvan {

bool LineFile::Open(const std::string& path) {
  Close();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
  }
  path_ = path;
  open_ = true;
  return true;
}

void LineFile::Close() {
  lines_.clear();
  pos_ = 0;
  open_ = false;
  path_.clear();
}

bool LineFile::ReadLine(std::string& line) {
  if (pos_ >= lines_.size()) return false;
  line = lines_[pos_++];
  return true;
}

void LineFile::BackSpace() {
  if (pos_ > 0) --pos_;
}

LineFile& JobInput() {
  static LineFile f;
  return f;
}

}  // namespace torvan

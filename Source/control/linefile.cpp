#include "control/linefile.h"

#include <fstream>
#include <sstream>

namespace torvan {

bool LineFile::Open(const std::string& path) {
  Close();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  Assign(text.str(), path);
  return true;
}

void LineFile::Assign(std::string_view text, const std::string& path) {
  Close();
  // A UTF-8 byte-order mark before the first line is no part of it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    const size_t next = e == std::string_view::npos ? text.size() : e + 1;
    if (e == std::string_view::npos) e = text.size();
    if (e > b && text[e - 1] == '\r') --e;
    lines_.emplace_back(text.substr(b, e - b));
    b = next;
  }
  path_ = path;
  open_ = true;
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

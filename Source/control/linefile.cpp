/*
 * Reads whole text files under limits on size, line length and line count, and hands out their
 * lines one by one. ReadBoundedFile reports the outcome as a code; ReadFileWithin stops the run on
 * a passed limit or a file of the wrong kind and returns the other outcomes; LineFile::Open splits
 * the text into lines. From then on reading moves pos_ over lines held in memory, and the callers
 * of JobInput share one such position.
 */
#include "control/linefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "control/fileguard.h"
#include "control/units.h"

namespace torvan {

// The early returns leave lineNo and id as they were: id is set once the file proves regular,
// lineNo after reading. text is empty after every failure.
FileRead ReadBoundedFile(const std::string& path, size_t maxBytes, std::string& text, size_t* lineNo, FileId* id) {
  text.clear();
  if (KindOf(path) == FileKind::Other) return FileRead::NotRegular;
  // Opened without blocking and examined again: the file may have changed
  // since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::CannotOpen;
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return FileRead::NotRegular;
  }
  if (id) *id = FileId{static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
  // The stream takes over fd, so the fclose below closes both; a failed fdopen leaves fd to be
  // closed here.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return FileRead::CannotOpen;
  }
  FileRead st = FileRead::Ok;
  size_t lines = 1, lineChars = 0;  // the line being read and its characters so far
  char buf[65536];
  size_t got;
  while (st == FileRead::Ok && (got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t k = 0; k < got; ++k) {
      if (buf[k] == '\n') {
        // lines starts at 1, so a final newline counts the empty line after it. With maxBytes 64
        // MiB the limit is 4194304 lines, and the 4194304th newline passes it.
        if (++lines > maxBytes / 16) {
          st = FileRead::TooManyLines;
          break;
        }
        lineChars = 0;
      } else if (++lineChars > kMaxFileLineChars) {
        st = FileRead::LineTooLong;
        break;
      }
    }
    if (st == FileRead::Ok && text.size() + got > maxBytes) st = FileRead::TooLarge;
    if (st == FileRead::Ok) text.append(buf, got);
  }
  // fread gives 0 both at the end and on an error; ferror tells them apart.
  if (st == FileRead::Ok && std::ferror(f)) st = FileRead::ReadFailed;
  std::fclose(f);
  if (st != FileRead::Ok) text.clear();
  if (lineNo) *lineNo = lines;
  return st;
}

FileRead ReadFileWithin(const std::string& path, size_t maxBytes, std::string_view kind, std::string& text,
                        ReadOf use) {
  size_t lineNo = 0;
  FileId id;
  const FileRead st = ReadBoundedFile(path, maxBytes, text, &lineNo, &id);
  const int openError = errno;  // of a file that cannot be opened, for the caller's message
  const std::string what = " ERROR! The " + std::string(kind) + " " + path;
  if (st == FileRead::NotRegular) FatalError(what + " cannot be read (not a regular file).");
  if (st == FileRead::LineTooLong)
    FatalError(what + " has a line of more than " + std::to_string(kMaxFileLineChars) + " characters (line " +
               std::to_string(lineNo) + "): it is not a text file that this program reads.");
  if (st == FileRead::TooManyLines)
    FatalError(what + " has more than " + std::to_string(maxBytes / 16) + " lines, the most that is read of it.");
  if (st == FileRead::TooLarge)
    FatalError(what + " is larger than " + std::to_string(maxBytes >> 20) + " MiB, the most that is read of it.");
  if (st == FileRead::Ok && use != ReadOf::Output) NoteFileRead(id, kind, path, use == ReadOf::StartInput);
  errno = openError;
  return st;
}

bool LineFile::Open(const std::string& path, std::string_view kind, size_t maxBytes) {
  Close();
  std::string text;
  if (ReadFileWithin(path, maxBytes, kind, text) != FileRead::Ok) return false;
  Assign(text, path);
  return true;
}

// Close() runs before the copies, so neither text nor path may refer to this object's own lines or
// path.
void LineFile::Assign(std::string_view text, const std::string& path) {
  Close();
  // A UTF-8 byte-order mark before the first line is no part of it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t b = 0;
  while (b < text.size()) {
    // One CR before the LF is dropped. Text ending in LF adds no empty last line, as b is then
    // text.size().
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
  // At the end line keeps its old content and pos_ stays, so BackSpace then makes the last line
  // readable again.
  if (pos_ >= lines_.size()) return false;
  line = lines_[pos_++];
  return true;
}

void LineFile::BackSpace() {
  if (pos_ > 0) --pos_;
}

bool LineFile::OnlyBlankLinesLeft() const {
  return std::all_of(lines_.begin() + static_cast<std::ptrdiff_t>(pos_), lines_.end(),
                     [](const std::string& l) { return l.find_first_not_of(" \t\r") == std::string::npos; });
}

LineFile& JobInput() {
  static LineFile f;
  return f;
}

std::string WarningHead(const LineFile& in, size_t line) {
  return " WARNING! Line " + std::to_string(line > 0 ? line : in.Position()) + " of " + in.Path() + ": ";
}

}  // namespace torvan

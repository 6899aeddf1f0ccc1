#include "control/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/fileguard.h"
#include "control/text.h"

namespace torvan {
namespace {

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The write buffer of a file unit: large, so that a report of hundreds of
// megabytes reaches the disk in few writes. Each unit number keeps its
// buffer from file to file (the PDB and LM files are opened at every write).
constexpr size_t kUnitBufferSize = size_t{1} << 20;
// Longest time what the reports hold stays in their buffers while the run
// polls (FlushUnitsWhenDue), so that a killed run keeps what it wrote.
constexpr std::chrono::milliseconds kFlushInterval{500};

struct UnitFile {
  std::unique_ptr<std::ofstream> f;
  std::string path;
  std::string what;  // kind of file for the messages
  // A held unit: what is written, until its file is opened.
  std::unique_ptr<std::ostringstream> held;
  std::string refusedHead;
  // A replacing unit: the temporary file written and the file it replaces.
  std::string temp, target;
};

std::ostream& StreamOf(UnitFile& u) {
  if (u.held) return *u.held;
  return *u.f;
}

struct UnitTable {
  std::map<int, std::unique_ptr<char[]>> buffers;  // before the files, which use them
  std::map<int, UnitFile> files;
  NullBuf nullBuf;
  std::ostream nullStream{&nullBuf};
  bool consoleFailureReported = false;
  std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
};

UnitTable& Units() {
  static UnitTable t;
  return t;
}

std::string WriteFailure(const UnitFile& u) { return " ERROR! Cannot write the " + u.what + " " + u.path; }

// Writes what a held unit holds into its file, unless the file is refused
// now; false with the message when it is refused or not written.
bool WriteHeld(const UnitFile& u, std::string& message) {
  const std::string why = OutputRefusal(u.path);
  if (!why.empty()) {
    message = u.refusedHead + why;
    return false;
  }
  std::ofstream f(u.path, std::ios::trunc);
  const std::string text = u.held->str();
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  if (f.fail()) message = WriteFailure(u);
  return !f.fail();
}

// The folder of the file that target, a resolved path, names.
std::string FolderOf(const std::string& target) {
  const std::string dir = std::filesystem::path(target).parent_path().string();
  return dir.empty() ? "." : dir;
}

std::string NoTemporaryBeside(const std::string& target, int err) {
  return "no temporary file can be made beside it in its folder " + FolderOf(target) + " (" + CannotOpenWhy(err) + ")";
}

// A file that cannot be replaced whole (why) is rewritten in place from now
// on; said once per file.
void WarnWrittenInPlace(const std::string& path, const std::string& what, const std::string& why) {
  if (WrittenInPlace(path)) return;
  NoteWrittenInPlace(path);
  WriteWarning(" WARNING! The " + what + " " + path + " cannot be replaced whole: " + why +
               ". It is rewritten in place at each change, so a run killed while it writes the file can leave it cut.");
}

// Writes the bytes of the file from over those of the file to.
bool CopyInto(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

// The temporary file of a replacing unit takes the place of its target when
// it was written whole; otherwise it is removed and the target stays. A
// folder that lets no file take the target's place (a sticky folder, a file
// of another owner) has the text written into the target itself.
bool FinishReplacing(const UnitFile& u, bool ok, std::string& message) {
  if (u.temp.empty()) return ok;
  FileId old;
  const bool replaces = KindOf(u.target, &old) == FileKind::Regular;
  if (ok && std::rename(u.temp.c_str(), u.target.c_str()) == 0) {
    if (replaces)
      NoteFileReplaced(u.path, old);
    else
      NoteFileWritten(u.path, u.what);
    return true;
  }
  const int err = errno;
  if (ok) {
    const std::string why =
        "its folder " + FolderOf(u.target) + " lets no other file take its place (" + CannotOpenWhy(err) + ")";
    if (!CopyInto(u.temp, u.target)) {
      message = WriteFailure(u) + ": " + why + "; the text it was to hold is kept in " + u.temp;
      return false;
    }
    const bool removed = std::remove(u.temp.c_str()) == 0;
    WarnWrittenInPlace(u.path, u.what, removed ? why : why + "; the temporary file " + u.temp + " stays there");
    return true;
  }
  std::remove(u.temp.c_str());
  return false;
}

// Closes unit iu and takes it out of the table; false when the file was not
// written to its end (a failed write, flush or close).
bool CloseQuietly(int iu, std::string& message) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it == t.files.end()) return true;
  UnitFile u = std::move(it->second);
  t.files.erase(it);
  if (u.held) return WriteHeld(u, message);
  if (!u.f) return true;
  bool ok = !u.f->fail();
  if (u.f->is_open()) {
    u.f->flush();
    ok = ok && !u.f->fail();
    u.f->close();
    ok = ok && !u.f->fail();
  }
  if (!ok) message = WriteFailure(u);
  return FinishReplacing(u, ok, message);
}

}  // namespace

std::ostream& Console() { return std::cout; }

bool ConsoleWritten() {
  std::cout.flush();
  if (!std::cout.fail() && !std::ferror(stdout)) return true;
  auto& t = Units();
  if (UnitIsOpen(kJobReport) && !t.consoleFailureReported)
    StreamOf(t.files[kJobReport]) << " ERROR! Cannot write the console (standard output)\n";
  t.consoleFailureReported = true;
  std::cout.clear();
  std::clearerr(stdout);
  return false;
}

std::ostream& Unit(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it != t.files.end() && it->second.held) return *it->second.held;
  if (it != t.files.end() && it->second.f && it->second.f->is_open()) {
    // A write that failed (disk full, a file that takes no data) stops the run.
    if (it->second.f->fail()) {
      std::string message;
      CloseQuietly(iu, message);
      FatalError(message);
    }
    return *it->second.f;
  }
  if (iu == kStructureReport) return std::cout;
  return t.nullStream;
}

bool UnitIsOpen(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  return it != t.files.end() && (it->second.held || (it->second.f && it->second.f->is_open()));
}

bool OpenUnit(int iu, const std::string& path, bool append, const std::string& what) {
  CloseUnit(iu);
  auto& buffer = Units().buffers[iu];
  if (!buffer) buffer.reset(new char[kUnitBufferSize]);
  auto f = std::make_unique<std::ofstream>();
  f->rdbuf()->pubsetbuf(buffer.get(), static_cast<std::streamsize>(kUnitBufferSize));
  f->open(path, append ? std::ios::app : std::ios::trunc);
  if (!f->is_open()) return false;
  UnitFile u;
  u.f = std::move(f);
  u.path = path;
  u.what = what;
  Units().files[iu] = std::move(u);
  return true;
}

void OpenResultFile(int iu, const std::string& path, const std::string& what) {
  CheckOutputFile(path, what);
  if (!OpenUnit(iu, path, false, what)) FatalError(" ERROR! Cannot open the " + what + " " + path);
}

void HoldUnit(int iu, const std::string& path, const std::string& what, const std::string& refusedHead) {
  CloseUnit(iu);
  UnitFile u;
  u.path = path;
  u.what = what;
  u.held = std::make_unique<std::ostringstream>();
  u.refusedHead = refusedHead;
  Units().files[iu] = std::move(u);
}

bool OpenHeldUnit(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it == t.files.end() || !it->second.held) return true;
  UnitFile u = std::move(it->second);
  t.files.erase(it);
  if (!OpenUnit(iu, u.path, false, u.what)) return false;
  Unit(iu) << u.held->view();
  return true;
}

void DropHeldUnit(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it != t.files.end() && it->second.held) t.files.erase(it);
}

namespace {

// Why the file target (a resolved path) cannot be replaced whole by a
// temporary file renamed onto it; empty when it can.
std::string ReplaceRefusal(const std::string& target) {
  std::string temp = target + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return NoTemporaryBeside(target, errno);
  ::close(fd);
  ::unlink(temp.c_str());
  // In a sticky folder only the owner of the file or of the folder may put
  // another file in the file's place.
  struct stat dir, file;
  const uid_t me = ::geteuid();
  if (me != 0 && ::stat(FolderOf(target).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) &&
      ::stat(target.c_str(), &file) == 0 && dir.st_uid != me && file.st_uid != me)
    return "its folder " + FolderOf(target) +
           " lets no other file take its place (a sticky folder, and neither the folder nor the file is this user's)";
  return {};
}

}  // namespace

void CheckReplacingFile(const std::string& path, const std::string& what) {
  CheckOutputFile(path, what, true);
  const std::string target = ResolvedPath(path);
  const std::string why = ReplaceRefusal(target);
  if (why.empty()) return;
  // Written in place, when the file can be written (or made: it is removed
  // again until the run writes it).
  const bool exists = KindOf(target) == FileKind::Regular;
  const int wfd = exists ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC)
                         : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (wfd < 0)
    FatalError(" ERROR! Cannot open the " + what + " " + path + ": " + why + ", and " +
               (exists ? "the file itself cannot be written (" : "the file cannot be made in its place (") +
               CannotOpenWhy(errno) + ").");
  ::close(wfd);
  if (!exists) ::unlink(target.c_str());
  WarnWrittenInPlace(path, what, why);
}

void OpenReplacingFile(int iu, const std::string& path, const std::string& what) {
  CheckOutputFile(path, what, true);
  CloseUnit(iu);
  const std::string head = " ERROR! Cannot open the " + what + " " + path;
  const std::string target = ResolvedPath(path);
  std::string temp = target + ".tmpXXXXXX";
  const bool inPlace = WrittenInPlace(path);
  const int fd = inPlace ? -1 : ::mkstemp(temp.data());
  if (fd < 0) {
    if (!inPlace) WarnWrittenInPlace(path, what, NoTemporaryBeside(target, errno));
    if (!OpenUnit(iu, path, false, what)) FatalError(head + ": " + CannotOpenWhy(errno));
    return;
  }
  // The permissions of the file replaced, else those of a new file.
  struct stat sb;
  mode_t mode = 0;
  if (::stat(target.c_str(), &sb) == 0) {
    mode = sb.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const bool modeSet = ::fchmod(fd, mode) == 0;
  ::close(fd);
  if (!modeSet || !OpenUnit(iu, temp, false, what)) {
    std::remove(temp.c_str());
    FatalError(head);
  }
  UnitFile& u = Units().files[iu];
  u.path = path;
  u.temp = temp;
  u.target = target;
}

long long UnitPosition(int iu) {
  if (!UnitIsOpen(iu)) return -1;
  return static_cast<long long>(StreamOf(Units().files[iu]).tellp());
}

bool CutUnitText(int iu, long long from, long long to) {
  if (!UnitIsOpen(iu)) return false;
  UnitFile& u = Units().files[iu];
  if (u.held) {
    std::string text = u.held->str();
    if (from < 0 || to < from || to > static_cast<long long>(text.size())) return false;
    text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    u.held->str(text);
    u.held->seekp(0, std::ios::end);
    return true;
  }
  std::ofstream& f = *u.f;
  f.flush();
  const long long end = static_cast<long long>(f.tellp());
  if (f.fail() || from < 0 || to < from || to > end) return false;
  std::string tail(static_cast<size_t>(end - to), '\0');
  std::ifstream back(u.path, std::ios::binary);
  if (!back.seekg(to) || !back.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
  f.seekp(from);
  f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  f.flush();
  std::error_code ec;
  std::filesystem::resize_file(u.path, static_cast<std::uintmax_t>(from) + tail.size(), ec);
  return !f.fail() && !ec;
}

void CloseUnit(int iu) {
  std::string message;
  if (!CloseQuietly(iu, message)) FatalError(message);
}

void FlushAllUnits() {
  auto& t = Units();
  for (auto& entry : t.files)
    if (!entry.second.held && entry.second.f && entry.second.f->is_open()) entry.second.f->flush();
  std::cout.flush();
  t.lastFlush = std::chrono::steady_clock::now();
}

void FlushUnitsWhenDue() {
  if (std::chrono::steady_clock::now() - Units().lastFlush >= kFlushInterval) FlushAllUnits();
}

bool CloseAllUnits() {
  auto& t = Units();
  bool ok = true;
  // The job report last, so that it can still name a file that failed.
  std::vector<int> order;
  for (const auto& entry : t.files)
    if (entry.first != kJobReport) order.push_back(entry.first);
  ok = ConsoleWritten();
  order.push_back(kJobReport);
  for (int iu : order) {
    std::string message;
    if (CloseQuietly(iu, message)) continue;
    ok = false;
    Console() << message << '\n';
    if (UnitIsOpen(kJobReport)) StreamOf(t.files[kJobReport]) << message << '\n';
  }
  std::cout.flush();
  return ok && !std::cout.fail();
}

void StopRun(int status, const std::string& why) { throw RunStop(status, why); }

void FatalError(const std::string& message) {
  WriteWarningCounts();
  const std::string text = ShownText(message);
  Console() << text << '\n';
  if (UnitIsOpen(kJobReport)) Unit(kJobReport) << text << '\n';
  StopRun(1, message);
}

namespace {

// The WARNINGs of one kind.
struct WarningKind {
  std::string first;                            // the first line of the first one, for the count line
  long long n = 0;                              // written or left out
  long long leftOut = 0, leftOutOfConsole = 0;  // since the last count line
};

struct WarningTally {
  std::map<std::string, size_t> places;  // "file:line" of a kind, its place in kinds
  std::vector<WarningKind> kinds;        // in the order of their first WARNING
};

WarningTally& Tally() {
  static WarningTally t;
  return t;
}

// The first non-blank line of a WARNING from its text after the word WARNING.
std::string WarningGist(std::string_view text) {
  size_t b = text.find_first_not_of(" \n");
  if (b == std::string_view::npos) return {};
  std::string_view line = text.substr(b, text.find('\n', b) - b);
  const size_t w = line.find("WARNING");
  if (w != std::string_view::npos) {
    line.remove_prefix(w + 7);
    while (!line.empty() && (line[0] == ' ' || line[0] == '!')) line.remove_prefix(1);
  }
  return std::string(line);
}

WarningKind& KindAt(const WarningPlace& where, const std::string& text) {
  WarningTally& t = Tally();
  std::string key = where.file;
  key += ':' + std::to_string(where.line);
  const auto [it, added] = t.places.try_emplace(std::move(key), t.kinds.size());
  if (added) t.kinds.push_back({WarningGist(text)});
  return t.kinds[it->second];
}

std::string CountLine(long long n, const std::string& gist) {
  return " WARNING! " + std::to_string(n) +
         (n == 1 ? " more WARNING of this kind is" : " more WARNINGs of this kind are") + " not written (" +
         std::to_string(kWarningsPerKind) + " of each kind are): " + gist + '\n';
}

}  // namespace

void WriteWarning(const std::string& message, WarnAlso also, WarningPlace kind) {
  std::string text = ShownText(message);
  if (text.empty() || text.back() != '\n') text += '\n';
  WarningKind& k = KindAt(kind, text);
  const bool structureFile = also == WarnAlso::StructureReport && UnitIsOpen(kStructureReport);
  const bool console = also == WarnAlso::Console || (also == WarnAlso::StructureReport && !structureFile);
  if (structureFile) Unit(kStructureReport) << text;
  if (++k.n <= kWarningsPerKind) {
    if (console) Console() << text;
    if (UnitIsOpen(kJobReport)) Unit(kJobReport) << text;
    return;
  }
  ++k.leftOut;
  if (console) ++k.leftOutOfConsole;
}

void WriteWarningCounts() {
  for (WarningKind& k : Tally().kinds) {
    if (k.leftOut == 0) continue;
    if (k.leftOutOfConsole > 0) Console() << CountLine(k.leftOutOfConsole, k.first);
    if (UnitIsOpen(kJobReport)) Unit(kJobReport) << CountLine(k.leftOut, k.first);
    k.leftOut = k.leftOutOfConsole = 0;
  }
}

void ForgetWarnings() { Tally() = WarningTally{}; }

}  // namespace torvan

#include "control/fileguard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "control/units.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

// A file of the run: its identity when it existed as it was noted, and the
// path its name resolves to (for a file not made yet).
struct KnownFile {
  bool hasId = false;
  FileId id;
  std::string resolved, kind, path;
  bool onceAtStart = false;

  bool Same(const KnownFile& o) const { return (hasId && o.hasId && id == o.id) || resolved == o.resolved; }
};

struct FileTable {
  std::vector<KnownFile> read;
  std::map<std::string, KnownFile> written;  // by the name the run opens
  // The names of the outputs by the path they resolve to and by identity.
  std::map<std::string, std::string> byResolved;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> byId;
  std::set<std::string> inPlace;  // resolved paths of the files written in place
};

FileTable& Files() {
  static FileTable t;
  return t;
}

KnownFile Known(const std::string& path, std::string_view kind) {
  KnownFile k;
  k.hasId = KindOf(path, &k.id) == FileKind::Regular;
  k.resolved = ResolvedPath(path);
  k.kind = kind;
  k.path = path;
  return k;
}

void NoteRead(KnownFile k, bool onceAtStart) {
  k.onceAtStart = onceAtStart;
  auto& files = Files().read;
  const auto it = std::find_if(files.begin(), files.end(), [&](const KnownFile& f) { return f.Same(k); });
  if (it == files.end()) {
    files.push_back(std::move(k));
  } else if (it->onceAtStart && !onceAtStart) {
    // Read again later as another kind: no output may replace it.
    *it = std::move(k);
  } else if (!it->hasId && k.hasId) {
    it->hasId = true;
    it->id = k.id;
  }
}

}  // namespace

FileKind KindOf(const std::string& path, FileId* id, int* err) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) {
    if (err) *err = errno;
    return errno == ENOENT ? FileKind::Missing : FileKind::Unreadable;
  }
  if (!S_ISREG(sb.st_mode)) return FileKind::Other;
  if (id) *id = FileId{static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
  return FileKind::Regular;
}

std::string CannotOpenWhy(int err) {
  if (err == ELOOP) return "a loop of symbolic links (or a chain of more than the system follows)";
  std::string why = std::strerror(err);
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return why;
}

std::string ResolvedPath(const std::string& path) {
  fs::path p = path;
  std::error_code ec;
  // The links are followed one by one, so that a dangling one gives the path
  // of the file that it would make.
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  fs::path full = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p, ec).lexically_normal().string() : full.string();
}

void NoteFileRead(const FileId& id, std::string_view kind, const std::string& path, bool onceAtStart) {
  KnownFile k;
  k.hasId = true;
  k.id = id;
  k.resolved = ResolvedPath(path);
  k.kind = kind;
  k.path = path;
  NoteRead(std::move(k), onceAtStart);
}

void NoteFileToRead(const std::string& path, std::string_view kind, bool onceAtStart) {
  NoteRead(Known(path, kind), onceAtStart);
}

void ForgetFilesRead() { Files() = FileTable{}; }

namespace {

std::pair<std::uint64_t, std::uint64_t> IdKey(const FileId& id) { return {id.dev, id.ino}; }

// The output of another name that out is, if any.
const KnownFile* OtherOutput(const KnownFile& out) {
  FileTable& t = Files();
  auto name = t.byResolved.find(out.resolved);
  if ((name == t.byResolved.end() || name->second == out.path) && out.hasId) {
    const auto byId = t.byId.find(IdKey(out.id));
    if (byId != t.byId.end()) return byId->second == out.path ? nullptr : &t.written.at(byId->second);
    return nullptr;
  }
  if (name == t.byResolved.end() || name->second == out.path) return nullptr;
  return &t.written.at(name->second);
}

std::string AlsoWritten(const KnownFile& f) {
  return ": it is the same file as the " + f.kind + " " + f.path +
         ", which this run also writes; nothing is written to it.";
}

std::string Refusal(const KnownFile& out, bool afterStartReads) {
  for (const KnownFile& f : Files().read)
    if (f.Same(out) && !(afterStartReads && f.onceAtStart))
      return ": it is the same file as the " + f.kind + " " + f.path +
             ", which this run reads; nothing is written to it.";
  if (const KnownFile* f = OtherOutput(out)) return AlsoWritten(*f);
  return {};
}

void NoteWritten(KnownFile k) {
  FileTable& t = Files();
  const auto it = t.written.find(k.path);
  if (it != t.written.end()) {
    // The kind of its first note names it.
    k.kind = std::move(it->second.kind);
    const KnownFile& old = it->second;
    if (auto r = t.byResolved.find(old.resolved); r != t.byResolved.end() && r->second == old.path)
      t.byResolved.erase(r);
    if (old.hasId)
      if (auto i = t.byId.find(IdKey(old.id)); i != t.byId.end() && i->second == old.path) t.byId.erase(i);
  }
  t.byResolved.emplace(k.resolved, k.path);
  if (k.hasId) t.byId.emplace(IdKey(k.id), k.path);
  const std::string path = k.path;
  t.written[path] = std::move(k);
}

}  // namespace

std::string OutputRefusal(const std::string& path, bool afterStartReads) {
  const KnownFile out = Known(path, "");
  if (!out.hasId && KindOf(path) == FileKind::Other) return " (not a regular file).";
  return Refusal(out, afterStartReads);
}

std::string SameAsRunFile(const std::string& path) {
  const KnownFile k = Known(path, "");
  std::string why = Refusal(k, false);
  // An output of the run by this very name is the same file too: the program
  // would write over it (a job named geo_opt_lammps, whose report is LAMMPS'
  // screen output).
  for (auto w = Files().written.begin(); why.empty() && w != Files().written.end(); ++w)
    if (w->second.Same(k)) why = AlsoWritten(w->second);
  return why;
}

void NoteFileWritten(const std::string& path, std::string_view what) { NoteWritten(Known(path, what)); }

void NoteFileReplaced(const std::string& path, const FileId& old) {
  auto& read = Files().read;
  read.erase(std::remove_if(read.begin(), read.end(), [&](const KnownFile& f) { return f.hasId && f.id == old; }),
             read.end());
  NoteFileWritten(path, "");
}

void CheckOutputFile(const std::string& path, std::string_view what, bool afterStartReads) {
  KnownFile out = Known(path, what);
  std::string why;
  if (!out.hasId && KindOf(path) == FileKind::Other)
    why = " (not a regular file).";
  else
    why = Refusal(out, afterStartReads);
  if (!why.empty()) FatalError(" ERROR! Cannot open the " + std::string(what) + " " + path + why);
  NoteWritten(std::move(out));
}

void NoteWrittenInPlace(const std::string& path) { Files().inPlace.insert(ResolvedPath(path)); }

bool WrittenInPlace(const std::string& path) { return Files().inPlace.count(ResolvedPath(path)) > 0; }

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself. What the run writes there is
    // discarded, as with a console sent to /dev/null.
    const int got = ::open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) ::close(got);
  }
}

}  // namespace torvan

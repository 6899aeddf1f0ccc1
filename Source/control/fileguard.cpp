#include "control/fileguard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "control/units.h"

namespace torvan {
namespace {

struct FileRead {
  FileId id;
  std::string kind, path;
};

std::vector<FileRead>& FilesRead() {
  static std::vector<FileRead> files;
  return files;
}

}  // namespace

FileKind KindOf(const std::string& path, FileId* id) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return FileKind::Missing;
  if (!S_ISREG(sb.st_mode)) return FileKind::Other;
  if (id) *id = FileId{static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
  return FileKind::Regular;
}

void NoteFileRead(const FileId& id, std::string_view kind, const std::string& path) {
  auto& files = FilesRead();
  if (std::none_of(files.begin(), files.end(), [&](const FileRead& f) { return f.id == id; }))
    files.push_back({id, std::string(kind), path});
}

void ForgetFilesRead() { FilesRead().clear(); }

std::string OutputRefusal(const std::string& path) {
  FileId id;
  const FileKind kind = KindOf(path, &id);
  if (kind == FileKind::Other) return " (not a regular file).";
  if (kind == FileKind::Missing) return {};
  for (const FileRead& f : FilesRead())
    if (f.id == id)
      return ": it is the same file as the " + f.kind + " " + f.path +
             ", which this run reads; nothing is written to it.";
  return {};
}

void CheckOutputFile(const std::string& path, std::string_view what) {
  const std::string why = OutputRefusal(path);
  if (!why.empty()) FatalError(" ERROR! Cannot open the " + std::string(what) + " " + path + why);
}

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

// Files opened by name. Only regular files are opened: a name that reaches a
// folder, a FIFO, a device or a socket is refused before any open that could
// block on it. The files the run reads are noted by device and inode, and no
// output goes onto one of them through any name (a symbolic or a hard link).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvan {

// The identity of a file, whatever name reaches it.
struct FileId {
  std::uint64_t dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
};

enum class FileKind {
  Missing,  // no such file, or none that can be examined (its open fails in turn)
  Regular,
  Other  // a folder, FIFO, device or socket
};

// The kind of the file that path reaches, following symbolic links, without
// opening it; id is set for a regular file.
FileKind KindOf(const std::string& path, FileId* id = nullptr);

// Notes a file that the run reads, named path, as the kind of file named in
// the messages ("job input file"): no output is written onto it.
void NoteFileRead(const FileId& id, std::string_view kind, const std::string& path);
// Forgets the files noted (a new run in the same process).
void ForgetFilesRead();

// Why no output can go to path: empty when it can (a regular file that the
// run does not read, or no file yet); else the end of the ERROR line that
// names the file: " (not a regular file)" or the input that it is.
std::string OutputRefusal(const std::string& path);
// Stops the run with " ERROR! Cannot open the <what> <path>" and the refusal,
// when OutputRefusal gives one; nothing is opened before.
void CheckOutputFile(const std::string& path, std::string_view what);

// Opens /dev/null for reading and writing on each of the standard descriptors
// 0, 1 and 2 that is closed, so that no file the run opens takes its number
// (and the console's lines cannot land in a report); what is written to it is
// discarded.
void ReserveStandardDescriptors();

}  // namespace torvan

// Files opened by name. Only regular files are opened: a name that reaches a
// folder, a FIFO, a device or a socket is refused before any open that could
// block on it. The files the run reads are noted by device and inode (those
// it reads later, when it starts, by the names the input gives), and so are
// the outputs it writes: no output goes onto a file the run reads, nor onto
// another output, through any name (a symbolic or a hard link).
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
  Missing,     // no such file
  Unreadable,  // a name that cannot be followed (a loop of links, no permission to search a folder)
  Regular,
  Other  // a folder, FIFO, device or socket
};

// The kind of the file that path reaches, following symbolic links, without
// opening it; id is set for a regular file, err to the errno of a name that
// cannot be examined.
FileKind KindOf(const std::string& path, FileId* id = nullptr, int* err = nullptr);

// Why a file named path cannot be opened, from the errno of the failed open
// or examination: "a loop of symbolic links", "permission denied", ...
std::string CannotOpenWhy(int err);

// The path that path reaches when its symbolic links are followed, made
// absolute; the file itself need not exist (the target of a dangling link).
std::string ResolvedPath(const std::string& path);

// Notes a file that the run reads, named path, as the kind of file named in
// the messages ("job input file"): no output is written onto it. A file read
// once, whole, at the start of a search (an ABCINIT bank) may be replaced by
// the output of that search that is first written after it (see
// CheckOutputFile).
void NoteFileRead(const FileId& id, std::string_view kind, const std::string& path, bool onceAtStart = false);
// Notes a file that the run will read, before it is read: an existing file
// by its identity, a missing one by the path it resolves to.
void NoteFileToRead(const std::string& path, std::string_view kind, bool onceAtStart = false);
// Forgets the files noted, read and written (a new run in the same process).
void ForgetFilesRead();

// Why no output can go to path: empty when it can (a regular file that the
// run neither reads nor writes by another name, or no file yet); else the end
// of the ERROR line that names the file: " (not a regular file)" or the input
// or the other output that it is. afterStartReads: the output is first
// written after the files read once at the start are read (NoteFileRead).
std::string OutputRefusal(const std::string& path, bool afterStartReads = false);
// Whether path reaches a file that the run reads or writes, by identity or by
// the path its links resolve to, an output of the run by that very name
// included: the end of the ERROR line as OutputRefusal gives it, empty when
// it reaches none. For the files that an external program writes by itself;
// nothing is noted.
std::string SameAsRunFile(const std::string& path);
// Stops the run with " ERROR! Cannot open the <what> <path>" and the refusal,
// when OutputRefusal gives one; nothing is opened before. Otherwise notes
// path as an output of the run, of that kind.
void CheckOutputFile(const std::string& path, std::string_view what, bool afterStartReads = false);
// Notes path as an output of the run (the kind names it in the messages)
// without checking it; again after it was made anew, for its new identity.
void NoteFileWritten(const std::string& path, std::string_view what);
// The file old that path reached has been replaced by a new file renamed
// onto it: old is no longer a file of the run (its number may name a new
// file), and path is noted again.
void NoteFileReplaced(const std::string& path, const FileId& old);

// A file that cannot be replaced whole in its folder is written in place
// (see OpenReplacingFile): NoteWrittenInPlace marks the file that path
// reaches so, WrittenInPlace asks whether it is marked.
void NoteWrittenInPlace(const std::string& path);
bool WrittenInPlace(const std::string& path);

// Opens /dev/null for reading and writing on each of the standard descriptors
// 0, 1 and 2 that is closed, so that no file the run opens takes its number
// (and the console's lines cannot land in a report); what is written to it is
// discarded.
void ReserveStandardDescriptors();

}  // namespace torvan

#include "control/units.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/fileguard.h"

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
};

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

// Closes unit iu and takes it out of the table; false when the file was not
// written to its end (a failed write, flush or close).
bool CloseQuietly(int iu, std::string& message) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it == t.files.end()) return true;
  UnitFile u = std::move(it->second);
  t.files.erase(it);
  if (!u.f) return true;
  bool ok = !u.f->fail();
  if (u.f->is_open()) {
    u.f->flush();
    ok = ok && !u.f->fail();
    u.f->close();
    ok = ok && !u.f->fail();
  }
  if (!ok) message = WriteFailure(u);
  return ok;
}

}  // namespace

std::ostream& Console() { return std::cout; }

bool ConsoleWritten() {
  std::cout.flush();
  if (!std::cout.fail() && !std::ferror(stdout)) return true;
  auto& t = Units();
  if (UnitIsOpen(kJobReport) && !t.consoleFailureReported)
    *t.files[kJobReport].f << " ERROR! Cannot write the console (standard output)\n";
  t.consoleFailureReported = true;
  std::cout.clear();
  std::clearerr(stdout);
  return false;
}

std::ostream& Unit(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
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
  return it != t.files.end() && it->second.f && it->second.f->is_open();
}

bool OpenUnit(int iu, const std::string& path, bool append, const std::string& what) {
  CloseUnit(iu);
  auto& buffer = Units().buffers[iu];
  if (!buffer) buffer.reset(new char[kUnitBufferSize]);
  auto f = std::make_unique<std::ofstream>();
  f->rdbuf()->pubsetbuf(buffer.get(), static_cast<std::streamsize>(kUnitBufferSize));
  f->open(path, append ? std::ios::app : std::ios::trunc);
  if (!f->is_open()) return false;
  Units().files[iu] = UnitFile{std::move(f), path, what};
  return true;
}

void OpenResultFile(int iu, const std::string& path, const std::string& what) {
  CheckOutputFile(path, what);
  if (!OpenUnit(iu, path, false, what)) FatalError(" ERROR! Cannot open the " + what + " " + path);
}

long long UnitPosition(int iu) {
  if (!UnitIsOpen(iu)) return -1;
  return static_cast<long long>(Units().files[iu].f->tellp());
}

bool CutUnitText(int iu, long long from, long long to) {
  if (!UnitIsOpen(iu)) return false;
  UnitFile& u = Units().files[iu];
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
    if (entry.second.f && entry.second.f->is_open()) entry.second.f->flush();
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
    if (UnitIsOpen(kJobReport)) *t.files[kJobReport].f << message << '\n';
  }
  std::cout.flush();
  return ok && !std::cout.fail();
}

void StopRun(int status, const std::string& why) { throw RunStop(status, why); }

void FatalError(const std::string& message) {
  WriteWarning(message);
  StopRun(1, message);
}

void WriteWarning(const std::string& message) {
  Console() << message << '\n';
  if (UnitIsOpen(kJobReport)) Unit(kJobReport) << message << '\n';
}

}  // namespace torvan

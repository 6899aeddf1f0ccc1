#include "control/units.h"

#include <fstream>
#include <iostream>
#include <map>
#include <memory>

namespace torvan {
namespace {

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct UnitTable {
  std::map<int, std::unique_ptr<std::ofstream>> files;
  NullBuf nullBuf;
  std::ostream nullStream{&nullBuf};
};

UnitTable& Units() {
  static UnitTable t;
  return t;
}

}  // namespace

std::ostream& Console() { return std::cout; }

std::ostream& Unit(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it != t.files.end() && it->second && it->second->is_open()) return *it->second;
  if (iu == kStructureReport) return std::cout;
  return t.nullStream;
}

bool UnitIsOpen(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  return it != t.files.end() && it->second && it->second->is_open();
}

bool OpenUnit(int iu, const std::string& path, bool append) {
  CloseUnit(iu);
  auto f = std::make_unique<std::ofstream>(path, append ? std::ios::app : std::ios::trunc);
  if (!f->is_open()) return false;
  Units().files[iu] = std::move(f);
  return true;
}

void OpenResultFile(int iu, const std::string& path, const std::string& what) {
  if (!OpenUnit(iu, path)) FatalError(" ERROR! Cannot open the " + what + " " + path);
}

void CloseUnit(int iu) {
  auto& t = Units();
  auto it = t.files.find(iu);
  if (it == t.files.end()) return;
  if (it->second) it->second->close();
  t.files.erase(it);
}

void CloseAllUnits() {
  auto& t = Units();
  for (auto& [iu, f] : t.files)
    if (f) f->close();
  t.files.clear();
  std::cout.flush();
}

void StopRun(int status, const std::string& why) { throw RunStop(status, why); }

void FatalError(const std::string& message) {
  Console() << message << '\n';
  if (UnitIsOpen(kJobReport)) Unit(kJobReport) << message << '\n';
  StopRun(1, message);
}

}  // namespace torvan

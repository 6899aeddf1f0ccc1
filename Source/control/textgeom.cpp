/*
 * Picks an atom table out of a text file: the file is first placed just past the chosen header,
 * then read on from there into arrays that grow in step, one entry or group per atom. Header
 * search, skipping and table reading share the file position, so their order matters. A search
 * that fails leaves the file at its end, which yields n = 0.
 */
#include "control/textgeom.h"

#include <algorithm>

#include "control/text.h"

namespace torvan {
namespace {

constexpr size_t kLineLen = 255;

bool ReadUpper(LineFile& f, std::string& line) {
  std::string raw;
  if (!f.ReadLine(raw)) return false;
  if (raw.size() > kLineLen) raw.resize(kLineLen);
  line = std::string(TrimRight(ToUpperLine(raw)));
  return true;
}

void SkipToEnd(LineFile& f) {
  std::string raw;
  while (f.ReadLine(raw)) {
  }
}

}  // namespace

void ReadGeometryBlock(LineFile& file, int iunit, int nth, int nskip, int icol, int mode, int /*iopt*/,
                       std::vector<int>& iZ, std::vector<double>& xyz, int& n, std::vector<std::string>& label,
                       std::vector<int>& iextra, std::string_view header) {
  if (iunit >= 0) file.Rewind();
  // Lines lose their trailing blanks in ReadUpper, so the header must too, or it could miss a
  // match at a line's end.
  const std::string head(TrimRight(header));
  auto isHeader = [&](const std::string& l) { return l.find(head) != std::string::npos; };
  std::string line;

  if (nth > 0) {
    int found = 0;
    while (found < nth && ReadUpper(file, line))
      if (isHeader(line)) ++found;
  } else if (nth < 0) {
    int count = 0;
    while (ReadUpper(file, line))
      if (isHeader(line)) ++count;
    file.Rewind();
    // With 3 headers, nth = -1 gives 3 and -3 gives 1; -4 gives 0, which is out of range.
    const int target = count + 1 + nth;  // header line to stop after (-1: the last)
    if (target < 1 || target > count) {
      SkipToEnd(file);
    } else {
      int seen = 0;
      while (seen < target && ReadUpper(file, line))
        if (isHeader(line)) ++seen;
    }
  }

  for (int i = 0; i < nskip; ++i)
    if (!ReadUpper(file, line)) break;

  n = 0;
  iZ.clear();
  xyz.clear();
  label.clear();
  iextra.clear();
  std::vector<std::string> w;
  while (ReadUpper(file, line)) {
    if (line.find_first_not_of(" \t") == std::string::npos) break;
    if (line.find("------") != std::string::npos || line.find("......") != std::string::npos ||
        line.find("$END") != std::string::npos)
      break;
    // The record stops at column 132: icol = 10 on a 200-character line takes 122 characters.
    const size_t b = static_cast<size_t>(std::max(icol, 0));
    const std::string rec =
        b < line.size() ? line.substr(b, std::min<size_t>(line.size(), 132) - std::min<size_t>(b, 132)) : std::string();
    const int nw = SplitWords(rec, 20, w);
    ++n;
    iextra.resize(4 * static_cast<size_t>(n), 0);
    // Extra integers follow the words the mode reads (4 for mode 1, else 5).
    const int used = (mode == 2 || mode == 3) ? 5 : 4;
    // In mode 1 with 7 words, w[4] to w[6] fill three slots and the fourth stays 0.
    for (int j = 0; j < nw - used && j < 4; ++j) iextra[4 * (n - 1) + j] = READI(w[used + j]);
    int z = 0;
    double x = 0, y = 0, zz = 0;
    std::string first5;
    for (int i = 0; i < std::min(nw, 5); ++i) first5 += (i ? " " : "") + w[i];
    ParseAtomRecord(mode, z, x, y, zz, first5);
    iZ.push_back(z);
    xyz.insert(xyz.end(), {x, y, zz});
    label.push_back(nw > 0 ? w[0].substr(0, std::min<size_t>(w[0].size(), 10)) : std::string());
  }
}

}  // namespace torvan

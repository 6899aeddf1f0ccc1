// Atom table taken out of a text file written by another program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/linefile.h"

namespace torvan {

// Finds the header line (nth > 0: the nth line containing header from the
// start; -1: the last; -k: the kth from the last; 0: no search), skips nskip
// lines and reads one atom per line until a blank line, a line containing
// "------", "......" or "$END", or the end of the file. file is the open file
// of unit |iunit|; iunit < 0 starts from the current position (no rewind).
// Each atom line drops its first icol columns; ParseAtomRecord(mode) gives
// iZ and xyz (3 per atom); label is the first word (10 characters); iextra
// holds READI of up to 4 words after those the mode reads (words 5.. for
// mode 1, 6.. for modes 2 and 3; 4 per atom, 0 when absent). header is
// written in upper case. iopt is not read.
void ReadGeometryBlock(LineFile& file, int iunit, int nth, int nskip, int icol, int mode, int iopt,
                       std::vector<int>& iZ, std::vector<double>& xyz, int& n, std::vector<std::string>& label,
                       std::vector<int>& iextra, std::string_view header);

}  // namespace torvan

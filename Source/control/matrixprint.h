// Matrix printers in column blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvan {

// Column-major matrices; see the implementation for the layout arguments.
void PrintSquareMatrix(int iLower, int iunit, int a, int b, int c, int ld, int n, const double* A,
                       std::string_view title);

}  // namespace torvan

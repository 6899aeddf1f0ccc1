// Z-matrix tables: the working Z-matrix of the current structure, the stored
// copy per structure and the SCAN definitions.
//
// Rows, names and SCAN numbers are 0-based. A reference row or a name index of
// -1 means "none" (a literal value, or no centre); reports print index + 1.
// Per-row values are flat: ZmVal[3*row + k], k = 0 distance (or x), 1 angle
// (or y), 2 dihedral / second angle (or z).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace torvan {

inline constexpr int MaxZmVars = 4500;  // names of one Z-matrix
inline constexpr int MaxScan = 3;       // SCAN variables of one structure

// Construction kinds of a row.
inline constexpr int ZmKindDistAngleDihedral = 0;
inline constexpr int ZmKindTwoAngles = 1;  // -1: the mirror solution
inline constexpr int ZmKindCartesian = 2;

// Kinds of a name.
inline constexpr int VarKindUnset = 0;
inline constexpr int VarKindVariable = 1;
inline constexpr int VarKindConstant = 2;

struct ZMatrix {
  int natoms = 0;                    // rows, dummy atoms included
  int nvars = 0;                     // distinct names used in the rows
  std::vector<int> ZmZ;              // [natoms] atomic number; >= 98 dummy
  std::vector<int> ZmKind;           // [natoms]
  std::vector<int> ZmRef1;           // [natoms] first centre (bond partner), -1 none
  std::vector<int> ZmRef2;           // [natoms] second centre
  std::vector<int> ZmRef3;           // [natoms] third centre
  std::vector<double> ZmVal;         // [3*natoms] working values
  std::vector<int> ZmVarIdx;         // [3*natoms] name index supplying the value, -1 literal
  std::vector<std::string> VarName;  // [nvars] as written
  std::vector<double> VarVal;        // [nvars]
  std::vector<int> VarKind;          // [nvars] 0 unset, 1 variable, 2 constant
  std::vector<double> ZmXyz;         // [3*natoms] positions of all rows

  // Sizes the row tables for n rows (values kept where they exist).
  void ResizeRows(int n) {
    ZmZ.resize(n);
    ZmKind.resize(n);
    ZmRef1.resize(n, -1);
    ZmRef2.resize(n, -1);
    ZmRef3.resize(n, -1);
    ZmVal.resize(3 * static_cast<size_t>(n));
    ZmVarIdx.resize(3 * static_cast<size_t>(n), -1);
    ZmXyz.resize(3 * static_cast<size_t>(n));
  }
  void ResizeVars(int n) {
    VarName.resize(n);
    VarVal.resize(n);
    VarKind.resize(n);
  }
};

// SCAN definitions of one structure; entries 0..NScan-1 in use (NScan is the
// field of the structure record).
struct ScanDef {
  std::array<int, MaxScan> ScanVar{};      // name index of the scanned constant
  std::array<int, MaxScan> ScanN{};        // steps: grid points 0..ScanN
  std::array<double, MaxScan> ScanStep{};  // added per point
};

// The Z-matrix of one structure as read; never changed after input.
struct ZMatrixStore {
  int natomsSt = 0;
  int nvarsSt = 0;
  std::vector<int> ZmZSt, ZmKindSt, ZmRef1St, ZmRef2St, ZmRef3St;  // [natomsSt]
  std::vector<double> ZmValSt;                                     // [3*natomsSt]
  std::vector<int> ZmVarIdxSt;                                     // [3*natomsSt]
  std::vector<std::string> VarNameSt;                              // [nvarsSt]
  std::vector<int> VarKindSt;                                      // [nvarsSt]
  std::vector<double> VarValSt;                                    // [nvarsSt] values as read (SCAN base values)
  ScanDef scan;
};

}  // namespace torvan

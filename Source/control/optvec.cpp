/*
 * Moves the current structure in gCtl to and from the flat vector X of optimisation variables and
 * brings the dependent geometry in line with it. GeometryToVars and VarsToGeometry visit the free
 * values in the same order, chosen by iOptCoord, and CountOptVariables applies the same tests, so
 * a change to one belongs in all three. After unpacking, VarsToGeometry recomputes what hangs on
 * the new values. No structure is passed in: the wanted one must already be current in gCtl.
 * ChechC and CheckA stop the run when distances expected to be equal differ.
 */
#include "control/optvec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "control/zmatrix.h"

namespace torvan {
namespace {

// Without a valid current structure the cell counts once along each axis.
int SuperCount(int k) {
  const StructureStore& st = gCtl.store;
  if (st.istr < 0 || st.istr >= static_cast<int>(st.s.size())) return 1;
  return st.s[st.istr].StrSuperCell[k];
}

// Box centred on the origin with the supercell lengths of the current cell.
void SetSupercellBox() {
  std::array<std::array<double, 2>, 3> lim{};
  for (int k = 0; k < 3; ++k) {
    // A cell length of 10 repeated 3 times gives L 30 and limits of -15 and 15.
    const double L = SuperCount(k) * gCtl.cur.CellLen[k];
    lim[k] = {-L / 2.0, L / 2.0};
  }
  gCtl.box.Set(lim);
}

}  // namespace

void WrapIntoBox() {
  CurStructure& c = gCtl.cur;
  const PbcBox& b = gCtl.box;
  // The choice follows iCoordType, not iOptCoord, which picks the layout of X.
  if (c.iCoordType != Coord::Fractional) {
    for (int k = 0; k < 3; ++k) {
      if (!b.lPbc[k]) continue;
      for (int i = 0; i < c.NAt; ++i) {
        double& x = c.Xyz[3 * i + k];
        // In a box from -15 to 15, 16 becomes -14, but 50 becomes 20 and stays outside. A value
        // exactly on an edge is not moved.
        if (x < b.BoxMin[k]) x += b.BoxLen[k];
        if (x > b.BoxMax[k]) x -= b.BoxLen[k];
      }
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      if (!b.lPbc[k]) continue;
      for (int m = 0; m < c.NAtCell; ++m) {
        double& f = c.FrXyz[3 * m + k];
        if (f < 0.0) f += 1.0;
        if (f > 1.0) f -= 1.0;
      }
    }
  }
}

void GeometryToVars(int& n, double* X) {
  const CurStructure& c = gCtl.cur;
  switch (c.iOptCoord) {
    case Coord::Cartesian: {
      int j = 0;
      for (int i = 0; i < 3 * c.NAt; ++i)
        if (!c.Fix[i]) X[j++] = c.Xyz[i];
      n = j;
      break;
    }
    case Coord::ZMatrix: {
      const ZMatrix& z = gCtl.zmat;
      int j = 0;
      for (int k = 0; k < z.nvars; ++k)
        if (z.VarKind[k] == VarKindVariable) X[j++] = z.VarVal[k];
      n = j;
      break;
    }
    case Coord::Fractional: {
      int j = 0;
      for (int i = 0; i < 3 * c.NAtCell; ++i)
        if (!c.Fix[i]) X[j++] = c.FrXyz[i];
      // The cell lengths follow the atoms without gaps: with three free components and flags 1, 0,
      // 1, X[3] is a, X[4] is c and n is 5.
      for (int k = 0; k < 3; ++k)
        if (c.CellVarFlag[k] == 1) X[j++] = c.CellLen[k];
      n = j;
      break;
    }
    case Coord::MZ:
    case Coord::Unset:
      break;
  }
}

// n is not used: the number of entries read follows from the fix flags and kinds, which must be
// the same as when X was packed.
void VarsToGeometry(int /*n*/, const double* X) {
  CurStructure& c = gCtl.cur;
  switch (c.iOptCoord) {
    case Coord::Cartesian: {
      const int n3 = 3 * c.NAt;
      // With nothing fixed X and Xyz have the same layout, so a plain copy does.
      if (!c.AnyFixed()) {
        std::copy(X, X + std::max(n3, 0), c.Xyz.data());
      } else {
        int j = 0;
        for (int i = 0; i < n3; ++i)
          if (!c.Fix[i]) c.Xyz[i] = X[j++];
      }
      WrapIntoBox();
      break;
    }
    case Coord::ZMatrix: {
      ZMatrix& z = gCtl.zmat;
      int j = 0;
      for (int k = 0; k < z.nvars; ++k)
        if (z.VarKind[k] == VarKindVariable) z.VarVal[k] = X[j++];
      // VarVal must be complete before this call, and the wrapping comes last because it works on
      // the resulting Cartesian coordinates.
      SubstituteZMatrixValues(false);
      ZMatrixToCartesian();
      WrapIntoBox();
      break;
    }
    case Coord::Fractional: {
      int j = 0;
      for (int i = 0; i < 3 * c.NAtCell; ++i)
        if (!c.Fix[i]) c.FrXyz[i] = X[j++];
      for (int k = 0; k < 3; ++k)
        if (c.CellVarFlag[k] == 1) c.CellLen[k] = X[j++];
      // The order matters: the box needs the new CellLen, and the supercell is built from FrXyz
      // after wrapping, so that Xyz and the PDB file show the wrapped atoms.
      SetSupercellBox();
      WrapIntoBox();
      BuildSupercell();
      WritePdb(kPdbFile);
      break;
    }
    case Coord::MZ:
    case Coord::Unset:
      break;
  }
}

void LoadZMatrix(int istr) {
  // An index outside the store leaves the working Z-matrix as it was.
  if (istr < 0 || istr >= static_cast<int>(gCtl.zstore.size())) return;
  const ZMatrixStore& s = gCtl.zstore[istr];
  ZMatrix& z = gCtl.zmat;
  z.natoms = s.natomsSt;
  z.nvars = s.nvarsSt;
  z.ZmZ = s.ZmZSt;
  z.ZmKind = s.ZmKindSt;
  z.ZmRef1 = s.ZmRef1St;
  z.ZmRef2 = s.ZmRef2St;
  z.ZmRef3 = s.ZmRef3St;
  z.ZmVal = s.ZmValSt;
  z.ZmVarIdx = s.ZmVarIdxSt;
  z.VarName = s.VarNameSt;
  z.VarKind = s.VarKindSt;
  z.VarVal = s.VarValSt;
  // Only sized here: the coordinates are not taken from the store, so they must be computed before
  // use.
  z.ZmXyz.resize(3 * static_cast<size_t>(z.natoms));
}

void BuildSupercell() {
  CurStructure& c = gCtl.cur;
  const int nx = SuperCount(0), ny = SuperCount(1), nz = SuperCount(2);
  if (nx < 1 || ny < 1 || nz < 1 || c.NAtCell < 1) {
    c.Resize(0);
    return;
  }
  const StructureStore& st = gCtl.store;
  const std::vector<int>* strZ = st.HasCurrent() ? &st.s[st.istr].StrZ : nullptr;
  const int ncell = c.NAtCell;
  c.Resize(nx * ny * nz * ncell);
  const double a = c.CellLen[0], b = c.CellLen[1], cc = c.CellLen[2];
  int n = 0;
  // Atom m of cell i, j, k gets index ((i*ny + j)*nz + k)*ncell + m. In a 2 x 1 x 3 supercell of 4
  // atoms, atom 1 of cell 1, 0, 2 is number 21 of 0 to 23.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        for (int m = 0; m < ncell; ++m) {
          c.Xyz[3 * n] = (c.FrXyz[3 * m] + i) * a;
          c.Xyz[3 * n + 1] = (c.FrXyz[3 * m + 1] + j) * b;
          c.Xyz[3 * n + 2] = (c.FrXyz[3 * m + 2] + k) * cc;
          // Without a stored element the copy takes that of the first cell. There n equals m, so
          // iZ[m] is unchanged when later cells read it.
          c.iZ[n] = (strZ && m < static_cast<int>(strZ->size())) ? (*strZ)[m] : c.iZ[m];
          ++n;
        }
}

void CheckGeometryNaN(int& iflag) {
  const CurStructure& c = gCtl.cur;
  iflag = 0;
  const double* x = c.Xyz.data();
  const int n3 = 3 * c.NAt;
  int i = 0;
  for (; i + 4 <= n3; i += 4)
    if (std::isnan(x[i]) || std::isnan(x[i + 1]) || std::isnan(x[i + 2]) || std::isnan(x[i + 3])) {
      iflag = 1;
      return;
    }
  // Takes the values left over from the steps of four: with 3 atoms, x[8] alone.
  for (; i < n3; ++i)
    if (std::isnan(x[i])) {
      iflag = 1;
      return;
    }
}

void CountOptVariables(int& n) {
  const CurStructure& c = gCtl.cur;
  switch (c.iOptCoord) {
    case Coord::Cartesian:
      n = 0;
      for (int i = 0; i < 3 * c.NAt; ++i) n += c.Fix[i] ? 0 : 1;
      break;
    // MZ names are counted although the packing functions move nothing for MZ, so n is then not
    // the length of a filled X.
    case Coord::ZMatrix:
    case Coord::MZ:
      n = 0;
      for (int k = 0; k < gCtl.zmat.nvars; ++k) n += gCtl.zmat.VarKind[k] == VarKindVariable ? 1 : 0;
      break;
    case Coord::Fractional:
      n = 0;
      for (int i = 0; i < 3 * c.NAtCell; ++i) n += c.Fix[i] ? 0 : 1;
      for (int k = 0; k < 3; ++k) n += c.CellVarFlag[k] == 1 ? 1 : 0;
      break;
    case Coord::Unset:
      break;
  }
}

void ChechC(int ilabel) {
  const CurStructure& c = gCtl.cur;
  constexpr int kAtoms = 13;
  if (c.NAt != kAtoms) return;
  auto radius = [&](int i) {
    return std::sqrt(c.Xyz[3 * i] * c.Xyz[3 * i] + c.Xyz[3 * i + 1] * c.Xyz[3 * i + 1] +
                     c.Xyz[3 * i + 2] * c.Xyz[3 * i + 2]);
  };
  // Index 1 is atom 2; atom 1, the centre, is not compared.
  const double r0 = radius(1);
  for (int i = 1; i < kAtoms; ++i) {
    // A NaN difference is passed over by this test; CheckGeometryNaN is the function that looks
    // for NaN.
    if (!(std::fabs(radius(i) - r0) > 1e-6)) continue;
    const ZMatrix& z = gCtl.zmat;
    WriteWarning(FFormat("(' WARNING ChechC: rij/=r0: i,istr,nstr,ilabel,natoms,nvars',6I6)",
                         {i + 1, gCtl.store.istr + 1, gCtl.store.nstr, ilabel, z.natoms, z.nvars}),
                 WarnAlso::StructureReport);
    if (z.natoms > 0) PrintZMatrix(kStructureReport, 1);
    WriteCoords(kStructureReport, 1, c.NAt, c.iZ.data(), c.Xyz.data(), 1, " Coordinates:");
    StopRun(1, "ChechC: an atom of the 13-atom cluster off the sphere of atom 2");
  }
}

void CheckA(int ilabel) {
  const ZMatrix& z = gCtl.zmat;
  if (gCtl.store.istr != 0 || z.natoms < 4) return;
  // ZmVal holds three values per row, the distance first, so this is the distance of row 4. With
  // exactly 4 rows there is nothing to compare.
  const double r0 = z.ZmVal[3 * 3];
  for (int row = 4; row < z.natoms; ++row) {
    const double a = z.ZmVal[3 * static_cast<size_t>(row)];
    if (!(std::fabs(a - r0) > 1e-6)) continue;
    FWrite(Unit(kStructureReport), "(' !!!CheckA: A/r0:',2I6,2F16.8)", {ilabel, row + 1, a, r0});
    PrintZMatrix(kStructureReport, 1);
    StopRun(1, "CheckA: a Z-matrix distance differs from that of row 4");
  }
}

}  // namespace torvan

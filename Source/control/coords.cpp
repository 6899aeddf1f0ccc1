/*
 * Prints atom tables, the optimisation summary and a PDB file, each line going through FWrite with
 * a Fortran layout. Both public table writers end in WriteTable and differ only in asking for the
 * fragment and flag columns. Labels and coordinates come from the caller, but fragments, flags and
 * charges are looked up in gCtl by row number, so those columns are right only when the rows
 * follow the atom order of the current structure.
 */
#include "control/coords.h"

#include <ostream>

#include "control/fortformat.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/state.h"

namespace torvan {
namespace {

// Label of row i as the tables print it: blank-padded to 10 characters, so
// that A7 and A5 take its left part.
std::string RowLabel(int iZ, int i) { return FixedText(AtomLabel(iZ, i + 1), 10); }

// The sign of ihead picks the layout: -12 prints the title, then 12 in four columns. A number
// above 9999 does not fit I4 and comes out as asterisks.
void WriteTitle(std::ostream& os, int ihead, std::string_view title) {
  if (ihead > 0)
    FWrite(os, "(A)", {TrimRight(title)});
  else if (ihead < 0)
    FWrite(os, "(A,I4)", {TrimRight(title), -ihead});
}

// Gives 0 when the store has no current structure or its fragment list is too short, so the table
// can still be printed.
int FragOf(int i) {
  const StructureStore& st = gCtl.store;
  if (st.istr < 0 || st.istr >= static_cast<int>(st.s.size())) return 0;
  const auto& f = st.s[st.istr].StrFrag;
  return i < static_cast<int>(f.size()) ? f[i] : 0;
}

// Fix is flat with three entries per atom and nonzero means held, so the printed flag is its
// inverse: atom i = 2, direction k = 1 reads entry 7. A missing entry counts as free.
int FreeFlag(int i, int k) {
  const auto& fix = gCtl.cur.Fix;
  const size_t idx = 3 * static_cast<size_t>(i) + k;
  return (idx < fix.size() && fix[idx] != 0) ? 0 : 1;
}

double ChargeOf(int i) {
  const auto& q = gCtl.cur.Q;
  return i < static_cast<int>(q.size()) ? q[i] : 0.0;
}

// Styles 1 and 2 ignore frag. xyz must hold 3 * n values and iZ n.
void WriteTable(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead, std::string_view title,
                bool frag) {
  std::ostream& os = Unit(iunit);
  WriteTitle(os, ihead, title);
  for (int i = 0; i < n; ++i) {
    const double x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
    switch (istyle) {
      case 0:
      case 3:
        if (frag)
          FWrite(os, "(A7,1X,I2,2X,3F22.14,5X,I5,5X,3I5)",
                 {RowLabel(iZ[i], i), iZ[i], x, y, z, FragOf(i), FreeFlag(i, 0), FreeFlag(i, 1), FreeFlag(i, 2)});
        else
          FWrite(os, "(A7,1X,I2,2X,3F22.14)", {RowLabel(iZ[i], i), iZ[i], x, y, z});
        break;
      case 1:
        FWrite(os, "(I4,2X,3F15.8)", {iZ[i], x, y, z});
        break;
      case 2:
        FWrite(os, "(I4,2X,A5,2X,3F15.8)", {iZ[i], RowLabel(iZ[i], i), x, y, z});
        break;
      case 4:
        if (frag)
          FWrite(os, "(A7,1X,3F22.14,5X,I5,5X,3I5)",
                 {RowLabel(iZ[i], i), x, y, z, FragOf(i), FreeFlag(i, 0), FreeFlag(i, 1), FreeFlag(i, 2)});
        else
          FWrite(os, "(A7,1X,3F22.14)", {RowLabel(iZ[i], i), x, y, z});
        break;
      case 5:
        // The charge field starts 35 columns after z with the fragment columns, but 10 columns
        // after it without them.
        if (frag)
          FWrite(os, "(A7,1X,3F22.14,5X,I5,5X,3I5,5X,F12.6)",
                 {RowLabel(iZ[i], i), x, y, z, FragOf(i), FreeFlag(i, 0), FreeFlag(i, 1), FreeFlag(i, 2), ChargeOf(i)});
        else
          FWrite(os, "(A7,1X,3F22.14,10X,F12.6)", {RowLabel(iZ[i], i), x, y, z, ChargeOf(i)});
        break;
      default:
        break;
    }
  }
  os << '\n';
}

}  // namespace

void WriteCoords(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead, std::string_view title) {
  WriteTable(iunit, istyle, n, iZ, xyz, ihead, title, false);
}

void WriteCoordsFrag(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead,
                     std::string_view title) {
  WriteTable(iunit, istyle, n, iZ, xyz, ihead, title, true);
}

void PrintOptSummary(int icycle, int /*iflag*/, double E, double Gnorm) {
  std::ostream& os = Unit(kStructureReport);
  const CurStructure& c = gCtl.cur;
  const PbcBox& b = gCtl.box;
  const StructureStore& st = gCtl.store;
  const bool haveStr = st.HasCurrent();
  if (icycle > 0) FWrite(os, "(' OptCycle: ',I10)", {icycle});
  if (c.iCoordType == Coord::Fractional) {
    // With no current structure in the store, a 1 x 1 x 1 supercell and PBC 0 are printed instead
    // of indexing it.
    const std::array<int, 3> sc = haveStr ? st.s[st.istr].StrSuperCell : std::array<int, 3>{1, 1, 1};
    FWrite(os, "(' PBC conditions:',I10)", {haveStr ? st.s[st.istr].rec.PBC : 0});
    FWrite(os, "(' Unit cell,  A :',3F10.4)", {c.CellLen[0], c.CellLen[1], c.CellLen[2]});
    FWrite(os, "(' Supercell     :',3I10)", {sc[0], sc[1], sc[2]});
    FWrite(os, "(' Box  size,  A :',3F10.4)", {b.BoxLen[0], b.BoxLen[1], b.BoxLen[2]});
    FWrite(os, "(' Xmin, Xmax, A :',2F10.4)", {b.BoxMin[0], b.BoxMax[0]});
    FWrite(os, "(' Ymin, Ymax, A :',2F10.4)", {b.BoxMin[1], b.BoxMax[1]});
    // The slash ends this record and the end of the layout ends another, which leaves an empty
    // line before the heading.
    FWrite(os, "(' Zmin, Zmax, A :',2F10.4/)", {b.BoxMin[2], b.BoxMax[2]});
    FWrite(os, "(' [frcoord] Fractional coordinates:',45X,'Fragment      Optimizable')");
    // Zero-filled to NAtCell because StrZ may be shorter or absent, while the table reads one
    // entry per cell atom.
    std::vector<int> zc(c.NAtCell, 0);
    if (haveStr)
      for (int m = 0; m < c.NAtCell && m < static_cast<int>(st.s[st.istr].StrZ.size()); ++m)
        zc[m] = st.s[st.istr].StrZ[m];
    WriteCoordsFrag(kStructureReport, 4, c.NAtCell, zc.data(), c.FrXyz.data(), 0, " ");
  }
  // Cycle -1 asks for the periodic-cell block alone.
  if (icycle == -1) return;
  const PotTable& pt = gEn.pot;
  os << '\n';
  FWrite(os, "(' Atom pairs and angles of ',I3,' potential(s) within rCut:')", {pt.NPot});
  for (int i = 0; i < pt.NPot; ++i) FWrite(os, "(' Npairs  = ',I10)", {pt.Npairs[i]});
  for (int i = 0; i < pt.NPot; ++i) FWrite(os, "(' Nangles = ',I10)", {pt.Nangles[i]});
  FWrite(os, "(' Structure diameter:',F12.5,' A')", {gEn.es.StrDiam});
  os << '\n';
  // G20.8 keeps eight significant digits: -123.456 prints as -123.45600 followed by four blanks,
  // and magnitudes below 0.1 or from 10^8 up switch to exponent form.
  FWrite(os, "(' Optimized Energy =',G20.8)", {E});
  FWrite(os, "(' Optimized Gnorm  =',G20.8)", {Gnorm});
}

// The report name is cut to 132 characters before the extension is changed, so a longer name loses
// its tail first.
std::string PdbFileName() {
  std::string name = gCtl.files.OutName.substr(0, 132);
  return ChangeExtension(name, ".pdb");
}

void WritePdb(int iunit) {
  OpenResultFile(iunit, PdbFileName(), "PDB file");
  std::ostream& os = Unit(iunit);
  const CurStructure& c = gCtl.cur;
  const PbcBox& b = gCtl.box;
  // Edges are upper minus lower limit, so -5 and 15 give 20.0000; the angles are constants.
  FWrite(os, "('CRYST1',3F9.4,3F7.2,14X,I1)",
         {b.BoxLim[0][1] - b.BoxLim[0][0], b.BoxLim[1][1] - b.BoxLim[1][0], b.BoxLim[2][1] - b.BoxLim[2][0], 90.0, 90.0,
          90.0, 0});
  for (int i = 0; i < c.NAt; ++i) {
    // Trimmed because A5 pads short text on the left: a one-letter symbol lands in the last of the
    // five columns.
    const std::string sym{TrimRight(AtomLabel(c.iZ[i], 0))};
    FWrite(os, "('ATOM',I7,A5,' REX     1',4X,3F8.4,F6.2,F6.2,I7,A5)",
           {i + 1, sym, c.Xyz[3 * i], c.Xyz[3 * i + 1], c.Xyz[3 * i + 2], 1.0, 0.0, 0, sym});
  }
  CloseUnit(iunit);
}

}  // namespace torvan

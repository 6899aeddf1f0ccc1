// The discrepancy of a structure without discrepancy keywords: its geometric
// discrepancy.
#include "paropt/discrepancy.h"

namespace torvan {

DiscrepancyRecord StructureDiscrepancy(int, double, double GeoDiscr) {
  DiscrepancyRecord d;
  d.Ediscr = d.Vdiscr = d.Fdiscr = 0.0;
  d.We = d.Wg = d.Wv = d.Wf = d.Wt = 1.0;
  d.GeoDiscr = GeoDiscr;
  d.Discrep = d.Wt * (d.We * d.Ediscr + d.Wg * d.GeoDiscr + d.Wv * d.Vdiscr + d.Wf * d.Fdiscr);
  return d;
}

}  // namespace torvan

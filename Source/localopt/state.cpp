#include "localopt/state.h"

namespace torvan {

LocalOptState gLoc;

void ResetLocalOptState() { gLoc = LocalOptState{}; }

SearchCandidate::SearchCandidate() : savedGeoDiscr(gLoc.TrackGeoDiscr), savedFreq(gLoc.FreqStep) {
  gLoc.TrackGeoDiscr = false;
  gLoc.FreqStep = false;
}
SearchCandidate::~SearchCandidate() {
  gLoc.TrackGeoDiscr = savedGeoDiscr;
  gLoc.FreqStep = savedFreq;
}

}  // namespace torvan

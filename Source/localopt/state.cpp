#include "localopt/state.h"

namespace torvan {

LocalOptState gLoc;

void ResetLocalOptState() { gLoc = LocalOptState{}; }

GeoDiscrOff::GeoDiscrOff() : saved(gLoc.TrackGeoDiscr) { gLoc.TrackGeoDiscr = false; }
GeoDiscrOff::~GeoDiscrOff() { gLoc.TrackGeoDiscr = saved; }

}  // namespace torvan

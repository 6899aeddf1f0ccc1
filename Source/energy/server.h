// Energy servers: the built-in code, LAMMPS and Gaussian 09 behind one table.
//
// A server answers two requests. "evaluate" gives the energy of one REAX or
// EAM potential of the table at the optimisation variables of the current
// structure (the dispatcher asks it for those rows; every other potential is
// computed by its own row function). "optimise" hands the whole structure to
// the server for a single point or a local optimisation (LocalOpt asks it
// when the structure is eligible); a server without a whole-structure path has
// none. A server that moves the structure returns the new geometry in X.
#pragma once

#include "energy/state.h"

namespace torvan {

// The potential-table rows that a server computes.
enum class ServerTerm { Reax, Eam };

// mode 0 optimise, 1 single point; istr the 0-based structure index. E, the
// gradient norm (for Gaussian 09 the largest force), GeoDiscr and the number
// of cycles come back.
using ServerOptimise = void (*)(int mode, int istr, int n, double* X, double& E, double& Gnorm, double& GeoDiscr,
                                int& ncyc);
// Energy of the term at X(n); may raise iNumer. LAMMPS and Gaussian 09 leave X
// and the variables alone here (a LAMMPS minimisation of a cell moves Xyz only).
using ServerEvaluate = double (*)(ServerTerm term, int n, double* X);

struct EnergyServer {
  Server id;
  // Text that follows the description of a REAX or an EAM potential in the
  // potential echo; null leaves the line open.
  const char* reaxBy;
  const char* eamBy;
  ServerEvaluate evaluate;
  ServerOptimise optimise;     // null: no whole-structure path
  bool optimiseNeedsExternal;  // the whole-structure path needs a REAX or EAM potential in the table
};

// The row of the energy server chosen by the task lines (iServer).
const EnergyServer& CurrentServer();
const EnergyServer& ServerRow(Server id);

// Replaces the row of a server while the object lives (tests; a build that
// brings a server of its own).
class ServerOverride {
 public:
  explicit ServerOverride(const EnergyServer& row);
  ~ServerOverride();
  ServerOverride(const ServerOverride&) = delete;
  ServerOverride& operator=(const ServerOverride&) = delete;

 private:
  EnergyServer saved_;
};

}  // namespace torvan

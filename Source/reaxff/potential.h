// The REAX potential of the potential table and what the rest of the program
// asks of the ReaxFF code around it.
#pragma once

#include <string>

namespace torvan {

struct PotEval;

// Row function of the REAX type: the energy server computes the term.
void EvalReax(int ip, PotEval& ev, double& F);
// The built-in server's REAX energy: the ReaxFF energy of the current
// structure, which has no analytic gradient (iNumer := 1).
double ReaxBuiltInEnergy();
// Copies the trial parameters of the REAX potential into the ReaxFF parameter
// set when the last potential dispatched is REAX and the built-in server
// computes it.
void ApplyReaxParamsForBuiltInServer();
// True when the energy is the built-in ReaxFF alone (every row of the table
// REAX, the built-in server): its terms stay finite for atoms at one point.
bool ReaxBuiltInIsTheEnergy();
// True when the built-in server computes the job's REAX potential: its
// onsets are held through a Hessian and an optimisation (OnsetHold), and its
// charge settings are checked.
bool BuiltInReaxEnergy();
// True when the last potential read is REAX (the fits then keep its best sets).
bool ReaxIsLastPotential();
// The row of the sectioned ReaxFF file that parameter j (0-based) of
// potential ip is read from, for the messages: "Des of *BOND 1 2 (C - H),
// line 171 of reax.rps"; empty for a parameter of another potential or file.
std::string ReaxRowSource(int ip, int j);

}  // namespace torvan

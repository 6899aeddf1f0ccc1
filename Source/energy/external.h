// Energies, gradients and whole optimisations from LAMMPS and Gaussian 09.
#pragma once

namespace torvan {

// LAMMPS for the local optimisation driver: mode 1 single point, other
// values minimise; after a minimisation X and the geometry are LAMMPS's
// last frame, ncyc its number of frames and GeoDiscr its distance from the
// first. istr is the 0-based structure index.
void GeoOptLammps(int mode, int istr, int n, double* X, double& E, double& Gnorm, double& GeoDiscr, int& ncyc);
// LAMMPS for the energy dispatcher: E, and GradC when forces are wanted
// (frequencies, or Cartesian variables with analytic gradients). A
// minimisation (mode 0) leaves its geometry in Xyz only.
void LammpsEnergy(int mode, int istr, double& E);

// Gaussian 09 for the local optimisation driver: E in hartree, Fmax the last
// "Maximum Force"; the geometry takes Gaussian's last one, X its free
// Cartesian components, and GeoDiscr measures it from the geometry sent.
void RunG09(int istr, int n, double* X, double& E, double& Fmax, double& GeoDiscr);
// Gaussian 09 for the energy dispatcher: E only; the geometry stays.
void G09Energy(int istr, double& E);

// After the input: an EAM potential needs LAMMPS as the energy server (the
// built-in server would add nothing); stops the run otherwise.
void CheckEamServer();

// Before the first energy: stops the run when a file that LAMMPS (or
// Gaussian 09) writes in the job's folder by itself, by its own name or by one
// that its job template gives (the default text when the template is
// missing), is a file that the run reads or writes.
void CheckLammpsOwnOutputs();
void CheckG09OwnOutputs();

// The free Cartesian components of the geometry into X (at most n).
void FreeCartesianIntoVars(int n, double* X);

}  // namespace torvan

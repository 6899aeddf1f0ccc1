// Energies, gradients and whole optimisations from LAMMPS and Gaussian 09.
#pragma once

namespace torvan {

// mode 0 minimise, 1 single point. istr is the 0-based structure index.
void GeoOptLammps(int mode, int istr, int n, double* X, double& E, double& Gnorm, double& GeoDiscr, int& ncyc);
void RunG09(int mode, int istr, int n, double* X, double& E, double& Fmax, double& GeoDiscr, int istep);

}  // namespace torvan

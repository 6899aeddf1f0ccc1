// How the built-in ReaxFF holds its onsets at a base point.
#pragma once

namespace torvan {

// Stencil: NumHessian's differences around its base point; Thresholds: the
// surface with the onsets at their thresholds' values (LAMMPS' branch of the
// base point), which a local optimisation follows from an end that a fade or
// a rounding holds.
enum class OnsetHold { None, Stencil, Thresholds };

}  // namespace torvan

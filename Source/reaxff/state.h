// Run-wide state of the ReaxFF force field that the rest of the program reads.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace torvan {

struct ReaxState {
  // Parameter lines of the sectioned parameter file read; NumPar of the REAX
  // potential (and of an EAM potential); 0 until a file has been read.
  int NReaxPar = 0;
  // The file named on the REAX potential line: 1 sectioned (".rps"), 2 the
  // standard force-field format (".rpm"), 0 no REAX potential read.
  int ReaxParFormat = 0;
  std::string ReaxParName;
  // The working parameter file in the sectioned format.
  std::string ReaxRpsName;
  // ReaxFF atom type of each atom of the current structure.
  std::vector<int> iReaxType;
  // Integer cell shifts of the periodic images, 3 per image, image 0 first (no
  // shift); built by the neighbour list.
  std::vector<int> ImgShift;
  // Descriptors that tie each entry of the REAX parameter list to its place in
  // the ReaxFF parameter set (ten per entry, MaxPar entries), filled by the
  // parameter file reader.
  std::vector<std::array<int, 10>> ReaxParDesc;
};

extern ReaxState gReax;
void ResetReaxState();

}  // namespace torvan

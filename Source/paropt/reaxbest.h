// The best ReaxFF parameter sets of a fit.
#pragma once

#include <functional>
#include <string>

namespace torvan {

// Brings the flagged parameters of the potential table and the ReaxFF
// parameter set to X, then writes the sectioned file ReaxBestName and the
// standard file ReaxBestRpmName, each from its start, with the comment.
void WriteReaxBestSets(int m, const double* X, const std::string& comment);

// Test hook: replaces WriteReaxBestSets until reset with {}.
using ReaxBestWriter = std::function<void(int m, const double* X, const std::string& comment)>;
void SetReaxBestWriter(ReaxBestWriter writer);

}  // namespace torvan

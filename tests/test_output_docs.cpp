// docs/output.md, the reference of the files the program writes: it names
// every column of the summary header as a job writes it, and every file name
// and extension that the sources write.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

using testing_files::Lines;
using testing_files::ReadFile;

const fs::path kSource = fs::path(TORVAN_SOURCE_DIR);

std::string OutputDoc() { return ReadFile(kSource / "docs" / "output.md"); }

// True when the page holds `what` not followed by a letter or digit (so that
// ".in" is not found inside ".inp").
bool Names(const std::string& doc, const std::string& what) {
  for (size_t at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1)) {
    const size_t end = at + what.size();
    if (end == doc.size() || !std::isalnum(static_cast<unsigned char>(doc[end]))) return true;
  }
  return false;
}

TEST(OutputDoc, NamesEveryColumnOfTheSummaryHeader) {
  testing_files::JobDir job;
  ASSERT_EQ(job.Run("pair", "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@AR2 SP\nAr 0.0 0.0 0.0\nAr 1.1 0.0 0.0\n\n"), 0);
  std::string header;
  for (const std::string& l : Lines(job.Read("pair.out")))
    if (l.rfind(" Structure     Atoms", 0) == 0) header = l;
  ASSERT_FALSE(header.empty()) << job.Read("pair.out");
  const std::string doc = OutputDoc();
  EXPECT_TRUE(Names(doc, header.substr(1))) << "the header line as written";
  std::istringstream words(header);
  int n = 0;
  for (std::string w; words >> w; ++n) EXPECT_TRUE(Names(doc, "`" + w + "`")) << "column " << w;
  EXPECT_EQ(n, 18);
}

// String literals of the sources that are file names or extensions: ".lm",
// "geo_opt_lammps.dat".
std::set<std::string> FileNameLiterals() {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(kSource / "Source")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = ReadFile(e.path());
    for (size_t q = text.find('"'); q != std::string::npos; q = text.find('"', q + 1)) {
      size_t i = q + 1;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      if (i >= text.size() || text[i] != '.') continue;
      size_t j = i + 1;
      while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
      const size_t len = j - i - 1;
      if (j < text.size() && text[j] == '"' && len >= 2 && len <= 5 &&
          std::isalpha(static_cast<unsigned char>(text[i + 1])))
        found.insert(text.substr(q + 1, j - q - 1));
    }
  }
  return found;
}

TEST(OutputDoc, NamesEveryFileNameAndExtensionOfTheSources) {
  const std::set<std::string> names = FileNameLiterals();
  for (const char* known : {".opt", ".lm", ".gro", ".gpt", ".slm", ".pdb", "geo_opt_lammps.in0"})
    EXPECT_EQ(names.count(known), 1u) << known << " not found in the sources";
  const std::string doc = OutputDoc();
  for (const std::string& n : names) EXPECT_TRUE(Names(doc, n)) << n << " is not in docs/output.md";
}

}  // namespace
}  // namespace torvan

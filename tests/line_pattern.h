// The one pattern matcher of the tests: a regular expression (ECMAScript
// grammar) compiled once; std::regex is instantiated only in the library
// torvan_testsupport (support/line_pattern.cpp), not in each test program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvan::testing_files {

class Pattern {
 public:
  // The text of each group of a match: [0] the whole match, then the
  // parenthesised groups in order (empty where a group took no part).
  using Groups = std::vector<std::string>;

  explicit Pattern(const std::string& expr);

  // The whole of s matches.
  bool Matches(const std::string& s) const { return Match(s).has_value(); }
  std::optional<Groups> Match(const std::string& s) const;
  // Some part of s matches (the first such part).
  bool Finds(const std::string& s) const { return Search(s).has_value(); }
  std::optional<Groups> Search(const std::string& s) const;
  // s with every match replaced by with.
  std::string ReplaceAll(const std::string& s, const std::string& with) const;
  // The lines of text that match whole, in order.
  std::vector<std::string> MatchingLines(const std::string& text) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> re_;
};

}  // namespace torvan::testing_files

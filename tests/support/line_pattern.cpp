/*
 * Keeps a std::regex inside Pattern::Compiled, built once from the expression when the Pattern is
 * constructed, and runs its matches, searches and replacements on that const object.
 */
#include "line_pattern.h"

#include <regex>

#include "test_files.h"

namespace torvan::testing_files {

struct Pattern::Compiled {
  std::regex re;
};

namespace {

// Element 0 is the whole match; a group that took no part gives an empty string, so later groups
// keep their numbers.
Pattern::Groups GroupsOf(const std::smatch& m) {
  Pattern::Groups g;
  for (const auto& sub : m) g.push_back(sub.str());
  return g;
}

}  // namespace

Pattern::Pattern(const std::string& expr) : re_(std::make_shared<const Compiled>(Compiled{std::regex(expr)})) {}

// The expression must cover all of s, while Search accepts a match anywhere in it.
std::optional<Pattern::Groups> Pattern::Match(const std::string& s) const {
  std::smatch m;
  if (!std::regex_match(s, m, re_->re)) return std::nullopt;
  return GroupsOf(m);
}

std::optional<Pattern::Groups> Pattern::Search(const std::string& s) const {
  std::smatch m;
  if (!std::regex_search(s, m, re_->re)) return std::nullopt;
  return GroupsOf(m);
}

std::string Pattern::ReplaceAll(const std::string& s, const std::string& with) const {
  return std::regex_replace(s, re_->re, with);
}

std::vector<std::string> Pattern::MatchingLines(const std::string& text) const {
  std::vector<std::string> out;
  for (const std::string& l : Lines(text))
    if (std::regex_match(l, re_->re)) out.push_back(l);
  return out;
}

}  // namespace torvan::testing_files

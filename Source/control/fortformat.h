// Fixed-column report layouts in the Fortran edit-descriptor notation.
//
// A layout is a format string such as "(1X,I5,2X,A10,3F15.5)". Supported:
//   Iw  Iw.m  Fw.d  Ew.d  Ew.dEe  Dw.d  Gw.d  ESw.d  Aw  A  Lw  nX  Tn  TRn  TLn
//   kP scale factor (1PD, 1PE, 1PG), '...' and "..." literals, / (new line),
//   $ or \ (leave the last line open), n(...) repeated groups, r repeat counts.
// Numbers that do not fit their field print as w asterisks. Ew.d and Dw.d give
// the 0.dddd mantissa; 1PEw.d / 1PDw.d give one digit before the point. When
// values remain after the layout is used up, output goes on in a new line from
// the beginning of the layout (from its last top-level group n(...) when it
// has one, as in Fortran); when values run out, output stops at the next
// edit descriptor that needs a value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvan {

// One value of an output list.
class FArg {
 public:
  enum class Kind { Int, Real, Text, Logical };
  FArg(int v) : kind_(Kind::Int), i_(v) {}
  FArg(long v) : kind_(Kind::Int), i_(v) {}
  FArg(long long v) : kind_(Kind::Int), i_(v) {}
  FArg(unsigned v) : kind_(Kind::Int), i_(v) {}
  FArg(unsigned long v) : kind_(Kind::Int), i_(static_cast<long long>(v)) {}
  FArg(double v) : kind_(Kind::Real), r_(v) {}
  FArg(float v) : kind_(Kind::Real), r_(v) {}
  FArg(bool v) : kind_(Kind::Logical), i_(v ? 1 : 0) {}
  FArg(const char* s) : kind_(Kind::Text), s_(s) {}
  FArg(std::string_view s) : kind_(Kind::Text), s_(s) {}
  FArg(const std::string& s) : kind_(Kind::Text), s_(s) {}

  Kind kind() const { return kind_; }
  long long asInt() const { return kind_ == Kind::Real ? static_cast<long long>(r_) : i_; }
  double asReal() const { return kind_ == Kind::Real ? r_ : static_cast<double>(i_); }
  std::string_view asText() const { return s_; }

 private:
  Kind kind_;
  long long i_ = 0;
  double r_ = 0.0;
  std::string_view s_;
};

// Text of the formatted records joined by '\n'. The result ends with '\n'
// unless the layout ends with '$' (line left open).
std::string FFormat(std::string_view layout, std::span<const FArg> args);
std::string FFormat(std::string_view layout, std::initializer_list<FArg> args = {});
std::string FFormat(std::string_view layout, const std::vector<FArg>& args);

// Writes FFormat(...) to the stream.
void FWrite(std::ostream& os, std::string_view layout, std::span<const FArg> args);
void FWrite(std::ostream& os, std::string_view layout, std::initializer_list<FArg> args = {});
void FWrite(std::ostream& os, std::string_view layout, const std::vector<FArg>& args);

// Single edit descriptors, for code that builds a line piece by piece.
std::string FmtI(long long v, int w, int m = 0);
std::string FmtF(double v, int w, int d);
std::string FmtE(double v, int w, int d, int e = 0, int scale = 0, char letter = 'E');
std::string FmtD(double v, int w, int d);    // Dw.d, 0.dddd mantissa
std::string Fmt1PD(double v, int w, int d);  // 1PDw.d, one digit before the point
std::string FmtG(double v, int w, int d);
std::string FmtA(std::string_view s, int w);  // Aw: right-adjusts short texts, keeps the left part of long ones

// The value of a text variable of fixed length w: s cut to w characters or
// blank-padded on the right, as an A field then prints it ("(A10)" of
// FixedText(name, 10) gives the name left-adjusted in 10 columns).
std::string FixedText(std::string_view s, int w);

}  // namespace torvan

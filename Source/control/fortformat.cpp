// Fortran-style formatted output: layout parser, layout cache and edit
// descriptors. Rounding is correct decimal rounding of the binary value
// (ties to even on exact halves), as printf does.
//
// Value conversions: an integer or logical given to a real descriptor is
// converted to double; a real given to I is truncated toward zero (asterisks
// when not a number or out of range); a logical given to I prints 1 or 0;
// text given to any numeric or logical descriptor prints asterisks; a number
// given to A prints its plain text (integers in decimal, reals in their
// shortest round-trip form, logicals as T/F).
#include "control/fortformat.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "control/text.h"

namespace torvan {

namespace {

// ---------------------------------------------------------------------------
// Number pieces

std::string Stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 1), '*'); }

// Right-justifies s in w columns; w <= 0 means minimal width.
std::string RightIn(std::string s, int w) {
  if (w <= 0) return s;
  if (static_cast<int>(s.size()) > w) return Stars(w);
  if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<size_t>(w) - s.size(), ' ');
  return s;
}

// NaN and infinities as gfortran prints them in a field of width w.
std::string NonFinite(double v, int w) {
  if (std::isnan(v)) {
    if (w > 0 && w < 3) return Stars(w);
    return RightIn("NaN", w);
  }
  const bool neg = std::signbit(v);
  if (w <= 0) return neg ? "-Infinity" : "Infinity";
  if (neg) {
    if (w >= 9) return RightIn("-Infinity", w);
    if (w >= 4) return RightIn("-Inf", w);
    return Stars(w);
  }
  if (w >= 8) return RightIn("Infinity", w);
  if (w >= 3) return RightIn("Inf", w);
  return Stars(w);
}

// Digits of |v| (v finite, not zero) rounded to `sig` significant digits;
// returns the decimal exponent x such that |v| ~ d.ddd * 10^x.
int SigDigits(double v, int sig, std::string& digits) {
  char buf[64];
  const double a = std::fabs(v);
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, sig - 1);
  if (res.ec != std::errc()) {
    // Precision beyond the buffer: fall back to the exact digits we can get.
    char big[1200];
    res = std::to_chars(big, big + sizeof big, a, std::chars_format::scientific, std::min(sig - 1, 1100));
    std::string_view s(big, static_cast<size_t>(res.ptr - big));
    const size_t epos = s.find('e');
    digits.clear();
    for (size_t i = 0; i < epos; ++i)
      if (s[i] != '.') digits.push_back(s[i]);
    digits.resize(static_cast<size_t>(sig), '0');
    int x = 0;
    std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
    return x;
  }
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const size_t epos = s.find('e');
  digits.clear();
  for (size_t i = 0; i < epos; ++i)
    if (s[i] != '.') digits.push_back(s[i]);
  int x = 0;
  const char* ep = s.data() + epos + 1;
  if (*ep == '+') ++ep;
  std::from_chars(ep, s.data() + s.size(), x);
  return x;
}

std::string FormatInt(long long v, int w, int m) {
  // m < 0: no minimum digit count; m == 0: a zero value prints blanks.
  unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits;
  if (!(a == 0 && m == 0)) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, a);
    digits.assign(buf, res.ptr);
  }
  if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
  if (v < 0) digits.insert(0, 1, '-');
  if (w <= 0 && digits.empty()) return "0";
  return RightIn(std::move(digits), w);
}

// Power of ten by repeated multiplication, exact up to 1e22.
double PowTen(int n) {
  double r = 1.0;
  for (int i = 0; i < (n >= 0 ? n : -n); ++i) r *= 10.0;
  return n >= 0 ? r : 1.0 / r;
}

std::string FormatF(double v, int w, int d, int scale) {
  if (!std::isfinite(v)) return NonFinite(v, w);
  if (d < 0) d = 0;
  const bool neg = std::signbit(v);
  double a = std::fabs(v);
  // The scale factor moves the decimal point: round |v| to d+scale decimals
  // and shift the digits.
  int prec = d + scale;
  if (prec < 0) {
    a *= PowTen(scale);
    prec = d;
  }
  if (prec > 1000) return Stars(w);
  char buf[1400];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, prec);
  if (res.ec != std::errc()) return Stars(w);
  std::string digits;
  digits.reserve(static_cast<size_t>(res.ptr - buf));
  for (const char* c = buf; c != res.ptr; ++c)
    if (*c != '.') digits.push_back(*c);
  if (static_cast<int>(digits.size()) < d + 1) digits.insert(0, static_cast<size_t>(d + 1) - digits.size(), '0');
  size_t ilen = digits.size() - static_cast<size_t>(d);
  size_t lead = 0;
  while (lead + 1 < ilen && digits[lead] == '0') ++lead;
  std::string out;
  if (neg) out.push_back('-');
  const bool zeroInt = ilen - lead == 1 && digits[lead] == '0';
  // The zero before the point is dropped when the field is too narrow for it
  // (a zero value with no decimals keeps it: "0.").
  if (zeroInt && d > 0) {
    const int with = static_cast<int>(out.size()) + 2 + d;
    if (w <= 0 || with > w) lead = ilen;
  }
  out.append(digits, lead, ilen - lead);
  out.push_back('.');
  out.append(digits, ilen, std::string::npos);
  return RightIn(std::move(out), w);
}

// Ew.dEe with scale factor k; letter 'E' or 'D'. e == 0: default exponent.
std::string FormatE(double v, int w, int d, int e, int k, char letter) {
  if (!std::isfinite(v)) return NonFinite(v, w);
  if (d < 0) d = 0;
  // Valid scale factors: -d < k < d+2.
  if (k <= -d || k >= d + 2) return Stars(w);
  const int sig = k <= 0 ? d + k : d + 1;
  std::string digits;
  int x = 0;
  if (v == 0.0) {
    digits.assign(static_cast<size_t>(sig), '0');
    x = k - 1;  // printed exponent 0
  } else {
    x = SigDigits(v, sig, digits);
  }
  const int pexp = x + 1 - k;
  const bool neg = std::signbit(v);
  std::string mant;
  if (neg) mant.push_back('-');
  bool optZero = false;
  if (k <= 0) {
    optZero = true;
    mant += "0.";
    mant.append(static_cast<size_t>(-k), '0');
    mant += digits;
  } else {
    mant.append(digits, 0, static_cast<size_t>(k));
    mant.push_back('.');
    mant.append(digits, static_cast<size_t>(k), std::string::npos);
  }
  // Exponent part.
  std::string ex;
  const int ae = pexp < 0 ? -pexp : pexp;
  char eb[16];
  auto er = std::to_chars(eb, eb + sizeof eb, ae);
  std::string ed(eb, er.ptr);
  if (e > 0) {
    if (static_cast<int>(ed.size()) > e) return Stars(w);
    ex.push_back(letter);
    ex.push_back(pexp < 0 ? '-' : '+');
    ex.append(static_cast<size_t>(e) - ed.size(), '0');
    ex += ed;
  } else if (w <= 0) {
    ex.push_back(letter);
    ex.push_back(pexp < 0 ? '-' : '+');
    ex += ed;
  } else if (ae <= 99) {
    ex.push_back(letter);
    ex.push_back(pexp < 0 ? '-' : '+');
    if (ed.size() < 2) ex.push_back('0');
    ex += ed;
  } else if (ae <= 999) {
    ex.push_back(pexp < 0 ? '-' : '+');
    ex += ed;
  } else {
    return Stars(w);
  }
  if (optZero) {
    const size_t zpos = neg ? 1 : 0;
    const int without = static_cast<int>(mant.size() + ex.size()) - 1;
    if (w > 0 && without >= w) mant.erase(zpos, 1);
  }
  mant += ex;
  return RightIn(std::move(mant), w);
}

// Gw.d: fixed form for magnitudes from 0.1 up to 10^d (both after rounding
// to d significant digits), else Ew.d. The range test compares the binary
// value with the rounding boundaries 10^(s-1)*(1 - 0.5*10^-d), as gfortran.
std::string FormatG(double v, int w, int d, int e, int k) {
  if (!std::isfinite(v)) return NonFinite(v, w);
  if (d <= 0) return FormatE(v, w, d, e, k, 'E');
  const double m = std::fabs(v);
  const double expd = PowTen(d);
  const double rsc = 1.0 - 0.5 / expd;
  int fdec = 0;
  if (m == 0.0) {
    fdec = d - 1;
  } else {
    volatile double low = 0.1 * rsc;
    if (m < low || 0.5 >= expd - m) return FormatE(v, w, d, e, k, 'E');
    int mid = 1;
    double p = 1.0;  // 10^(mid-1)
    while (mid <= d) {
      volatile double bound = p * rsc;
      if (m < bound) break;
      p *= 10.0;
      ++mid;
    }
    fdec = d + 1 - mid;
  }
  int n = e > 0 ? e + 2 : 4;
  if (w <= 0) return FormatF(v, 0, fdec, 0);
  if (n >= w) n = w - 1;
  std::string f = FormatF(v, w - n, fdec, 0);
  if (f[0] == '*') return Stars(w);
  f.append(static_cast<size_t>(n), ' ');
  return f;
}

std::string FormatA(std::string_view s, int w) {
  if (w < 0) return std::string(s);
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<size_t>(w)));
  std::string out(static_cast<size_t>(w) - s.size(), ' ');
  out += s;
  return out;
}

// ---------------------------------------------------------------------------
// Layout

enum class Op : uint8_t { I, F, E, D, G, ES, A, L, X, T, TL, TR, P, Slash, Dollar, Colon, Lit, Group };

struct Node {
  Op op = Op::Lit;
  int rep = 1;  // repeat count (data descriptors, groups, slashes)
  int w = -1;   // width; -1 when not given
  int d = 0;    // decimals / significant digits; min digits for I (-1 none)
  int e = 0;    // exponent digits, 0 = default
  int n = 0;    // X/T/TL/TR count, P factor
  std::string text;
  std::vector<Node> kids;
};

struct Layout {
  std::vector<Node> items;
  size_t revert = 0;  // item where output resumes when the layout is used up
  bool bad = false;
  std::string error;
};

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Layout Parse() {
    Layout L;
    SkipBlanks();
    bool outer = false;
    if (p_ < s_.size() && s_[p_] == '(') {
      outer = true;
      ++p_;
    }
    L.items = List(outer);
    if (!err_.empty()) {
      L.bad = true;
      L.error = err_;
      L.items.clear();
      return L;
    }
    SkipBlanks();
    if (p_ < s_.size() && err_.empty()) {
      L.bad = true;
      L.error = "text after the closing parenthesis";
      L.items.clear();
      return L;
    }
    for (size_t i = 0; i < L.items.size(); ++i)
      if (L.items[i].op == Op::Group) L.revert = i;
    // Scale factors before the group still hold on reversion, so resuming
    // at the group's own node is enough.
    return L;
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
  std::string err_;

  void SkipBlanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  char Peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  char PeekUp() const { return UpperChar(Peek()); }
  bool Digit() const { return p_ < s_.size() && IsDigitChar(s_[p_]); }
  int Number() {
    int v = 0;
    while (Digit()) {
      v = v * 10 + (s_[p_] - '0');
      if (v > 100000) v = 100000;
      ++p_;
    }
    return v;
  }
  void Fail(const char* why) {
    if (err_.empty()) err_ = why;
  }

  std::vector<Node> List(bool closed) {
    std::vector<Node> items;
    while (err_.empty()) {
      SkipBlanks();
      if (p_ >= s_.size()) {
        if (closed) Fail("missing closing parenthesis");
        return items;
      }
      char c = Peek();
      if (c == ',') {
        ++p_;
        continue;
      }
      if (c == ')') {
        if (!closed) Fail("unbalanced parenthesis");
        ++p_;
        return items;
      }
      // Optional signed count.
      bool haveNum = false, negNum = false;
      int num = 0;
      if (c == '+' || c == '-') {
        negNum = c == '-';
        ++p_;
        SkipBlanks();
        if (!Digit()) {
          Fail("sign without a number");
          return items;
        }
      }
      if (Digit()) {
        haveNum = true;
        num = Number();
        SkipBlanks();
      }
      const char u = PeekUp();
      Node nd;
      if (u == 'P') {
        ++p_;
        nd.op = Op::P;
        nd.n = negNum ? -num : num;
        if (!haveNum) Fail("P without a scale factor");
        items.push_back(std::move(nd));
        continue;
      }
      if (negNum) {
        Fail("negative count");
        return items;
      }
      if (haveNum && num == 0 && u != 'X') {
        Fail("zero repeat count");
        return items;
      }
      nd.rep = haveNum ? num : 1;
      switch (u) {
        case '(':
          ++p_;
          nd.op = Op::Group;
          nd.kids = List(true);
          break;
        case '\'':
        case '"':
          nd.op = Op::Lit;
          nd.rep = 1;
          nd.text = Quoted(s_[p_]);
          break;
        case 'H':
          ++p_;
          if (!haveNum || p_ + static_cast<size_t>(num) > s_.size()) {
            Fail("bad H literal");
            return items;
          }
          nd.op = Op::Lit;
          nd.rep = 1;
          nd.text = std::string(s_.substr(p_, static_cast<size_t>(num)));
          p_ += static_cast<size_t>(num);
          break;
        case 'X':
          ++p_;
          nd.op = Op::X;
          nd.n = haveNum ? num : 1;
          nd.rep = 1;
          break;
        case '/':
          ++p_;
          nd.op = Op::Slash;
          break;
        case '$':
        case '\\':
          ++p_;
          nd.op = Op::Dollar;
          break;
        case ':':
          ++p_;
          nd.op = Op::Colon;
          break;
        case 'T': {
          ++p_;
          const char t = PeekUp();
          nd.op = Op::T;
          if (t == 'L' || t == 'R') {
            nd.op = t == 'L' ? Op::TL : Op::TR;
            ++p_;
          }
          SkipBlanks();
          if (!Digit()) {
            Fail("T without a column");
            return items;
          }
          nd.n = Number();
          nd.rep = 1;
          break;
        }
        case 'I':
        case 'F':
        case 'E':
        case 'D':
        case 'G':
        case 'A':
        case 'L':
          ++p_;
          Descriptor(u, nd);
          break;
        default:
          Fail("unknown edit descriptor");
          return items;
      }
      items.push_back(std::move(nd));
    }
    return items;
  }

  std::string Quoted(char q) {
    ++p_;
    std::string t;
    while (true) {
      if (p_ >= s_.size()) {
        Fail("unterminated literal");
        return t;
      }
      if (s_[p_] == q) {
        if (p_ + 1 < s_.size() && s_[p_ + 1] == q) {
          t.push_back(q);
          p_ += 2;
          continue;
        }
        ++p_;
        return t;
      }
      t.push_back(s_[p_++]);
    }
  }

  void Descriptor(char u, Node& nd) {
    switch (u) {
      case 'I':
        nd.op = Op::I;
        break;
      case 'F':
        nd.op = Op::F;
        break;
      case 'E':
        nd.op = Op::E;
        if (PeekUp() == 'S') {
          nd.op = Op::ES;
          ++p_;
        }
        break;
      case 'D':
        nd.op = Op::D;
        break;
      case 'G':
        nd.op = Op::G;
        break;
      case 'A':
        nd.op = Op::A;
        break;
      default:
        nd.op = Op::L;
        break;
    }
    if (Digit()) {
      nd.w = Number();
    } else if (nd.op != Op::A) {
      Fail("edit descriptor without a width");
      return;
    }
    if (nd.op == Op::I) nd.d = -1;
    if (Peek() == '.') {
      ++p_;
      if (!Digit() || nd.op == Op::A || nd.op == Op::L) {
        Fail("bad decimals");
        return;
      }
      nd.d = Number();
    } else if (nd.op == Op::F || nd.op == Op::E || nd.op == Op::D || nd.op == Op::ES) {
      Fail("real edit descriptor without decimals");
      return;
    } else if (nd.op == Op::G) {
      nd.d = 0;
    }
    if ((nd.op == Op::E || nd.op == Op::ES || nd.op == Op::D || nd.op == Op::G) && PeekUp() == 'E' &&
        p_ + 1 < s_.size() && IsDigitChar(s_[p_ + 1])) {
      ++p_;
      nd.e = Number();
      if (nd.e == 0) Fail("zero exponent width");
    }
  }
};

// Layout cache; the program is single-threaded.
struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

const Layout& CachedLayout(std::string_view text) {
  static std::unordered_map<std::string, std::unique_ptr<Layout>, SvHash, SvEq> cache;
  static const Layout* last = nullptr;
  static std::string lastKey;
  if (last && text == lastKey) return *last;
  auto it = cache.find(text);
  if (it == cache.end()) {
    if (cache.size() >= 4096) {
      cache.clear();
      last = nullptr;
    }
    auto lay = std::make_unique<Layout>(Parser(text).Parse());
    it = cache.emplace(std::string(text), std::move(lay)).first;
  }
  last = it->second.get();
  lastKey.assign(text);
  return *last;
}

// ---------------------------------------------------------------------------
// Output engine

std::string PlainText(const FArg& a) {
  char buf[64];
  switch (a.kind()) {
    case FArg::Kind::Text:
      return std::string(a.asText());
    case FArg::Kind::Logical:
      return a.asInt() ? "T" : "F";
    case FArg::Kind::Int: {
      auto r = std::to_chars(buf, buf + sizeof buf, a.asInt());
      return std::string(buf, r.ptr);
    }
    case FArg::Kind::Real: {
      auto r = std::to_chars(buf, buf + sizeof buf, a.asReal());
      return std::string(buf, r.ptr);
    }
  }
  return {};
}

class Engine {
 public:
  explicit Engine(std::span<const FArg> args) : args_(args) {}

  std::string Run(const Layout& L, std::string_view layout) {
    if (L.bad) {
      out_ = "**** bad layout (";
      out_ += L.error;
      out_ += "): ";
      out_ += layout;
      out_ += '\n';
      return out_;
    }
    size_t from = 0;
    while (true) {
      const size_t before = next_;
      if (!Items(L.items, from)) break;  // values ran out at a data descriptor
      if (next_ >= args_.size()) break;  // layout used up with no values left
      if (next_ == before) break;        // no data descriptor: avoid looping
      NewRecord();
      from = L.revert;
    }
    if (!dollar_)
      NewRecord();
    else
      out_ += rec_;
    return std::move(out_);
  }

 private:
  std::span<const FArg> args_;
  size_t next_ = 0;
  int scale_ = 0;
  bool dollar_ = false;
  std::string out_;
  std::string rec_;
  size_t pos_ = 0;

  void Put(std::string_view s) {
    if (rec_.size() < pos_ + s.size()) rec_.resize(pos_ + s.size(), ' ');
    std::memcpy(rec_.data() + pos_, s.data(), s.size());
    pos_ += s.size();
  }
  void NewRecord() {
    out_ += rec_;
    out_.push_back('\n');
    rec_.clear();
    pos_ = 0;
  }

  // Returns false when output stops because the values ran out.
  bool Items(const std::vector<Node>& items, size_t from) {
    for (size_t i = from; i < items.size(); ++i) {
      const Node& nd = items[i];
      switch (nd.op) {
        case Op::Lit:
          Put(nd.text);
          break;
        case Op::X:
        case Op::TR:
          pos_ += static_cast<size_t>(nd.n);
          break;
        case Op::T:
          pos_ = nd.n > 0 ? static_cast<size_t>(nd.n - 1) : 0;
          break;
        case Op::TL:
          pos_ = pos_ > static_cast<size_t>(nd.n) ? pos_ - static_cast<size_t>(nd.n) : 0;
          break;
        case Op::P:
          scale_ = nd.n;
          break;
        case Op::Slash:
          for (int r = 0; r < nd.rep; ++r) NewRecord();
          break;
        case Op::Dollar:
          dollar_ = true;
          break;
        case Op::Colon:
          if (next_ >= args_.size()) return false;
          break;
        case Op::Group:
          for (int r = 0; r < nd.rep; ++r)
            if (!Items(nd.kids, 0)) return false;
          break;
        default:
          for (int r = 0; r < nd.rep; ++r) {
            if (next_ >= args_.size()) return false;
            Put(Edit(nd, args_[next_++]));
          }
          break;
      }
    }
    return true;
  }

  std::string Edit(const Node& nd, const FArg& a) {
    const bool text = a.kind() == FArg::Kind::Text;
    switch (nd.op) {
      case Op::A:
        return FormatA(a.kind() == FArg::Kind::Text ? a.asText() : std::string_view(PlainText(a)), nd.w);
      case Op::L:
        if (text) return Stars(nd.w);
        return FormatA(a.kind() == FArg::Kind::Real ? (a.asReal() != 0.0 ? "T" : "F") : (a.asInt() ? "T" : "F"), nd.w);
      case Op::I: {
        if (text) return Stars(nd.w);
        long long v = 0;
        if (a.kind() == FArg::Kind::Real) {
          const double r = a.asReal();
          if (!(std::fabs(r) < 9.2e18)) return Stars(nd.w);
          v = static_cast<long long>(r);
        } else {
          v = a.asInt();
        }
        return FormatInt(v, nd.w, nd.d);
      }
      default:
        break;
    }
    if (text) return Stars(nd.w);
    const double v = a.asReal();
    switch (nd.op) {
      case Op::F:
        return FormatF(v, nd.w, nd.d, scale_);
      case Op::E:
        return FormatE(v, nd.w, nd.d, nd.e, scale_, 'E');
      case Op::D:
        return FormatE(v, nd.w, nd.d, nd.e, scale_, 'D');
      case Op::ES:
        return FormatE(v, nd.w, nd.d, nd.e, 1, 'E');
      case Op::G:
        return FormatG(v, nd.w, nd.d, nd.e, scale_);
      default:
        return Stars(nd.w);
    }
  }
};

}  // namespace

std::string FFormat(std::string_view layout, std::span<const FArg> args) {
  return Engine(args).Run(CachedLayout(layout), layout);
}

std::string FFormat(std::string_view layout, std::initializer_list<FArg> args) {
  return FFormat(layout, std::span<const FArg>(args.begin(), args.size()));
}

std::string FFormat(std::string_view layout, const std::vector<FArg>& args) {
  return FFormat(layout, std::span<const FArg>(args.data(), args.size()));
}

void FWrite(std::ostream& os, std::string_view layout, std::span<const FArg> args) {
  const std::string s = FFormat(layout, args);
  os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void FWrite(std::ostream& os, std::string_view layout, std::initializer_list<FArg> args) {
  FWrite(os, layout, std::span<const FArg>(args.begin(), args.size()));
}

void FWrite(std::ostream& os, std::string_view layout, const std::vector<FArg>& args) {
  FWrite(os, layout, std::span<const FArg>(args.data(), args.size()));
}

std::string FmtI(long long v, int w, int m) { return FormatInt(v, w, m > 0 ? m : -1); }
std::string FmtF(double v, int w, int d) { return FormatF(v, w, d, 0); }
std::string FmtE(double v, int w, int d, int e, int scale, char letter) { return FormatE(v, w, d, e, scale, letter); }
std::string FmtD(double v, int w, int d) { return FormatE(v, w, d, 0, 0, 'D'); }
std::string Fmt1PD(double v, int w, int d) { return FormatE(v, w, d, 0, 1, 'D'); }
std::string FmtG(double v, int w, int d) { return FormatG(v, w, d, 0, 0); }
std::string FixedText(std::string_view s, int w) {
  if (w <= 0) return {};
  std::string t(s.substr(0, std::min(s.size(), static_cast<size_t>(w))));
  t.resize(static_cast<size_t>(w), ' ');
  return t;
}

std::string FmtA(std::string_view s, int w) { return FormatA(s, w); }

}  // namespace torvan

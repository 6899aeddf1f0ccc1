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
//
// Speed: a layout is parsed once and found again by the address of its text;
// the fields go straight into a record buffer kept from call to call, which
// reaches the stream in one write. The decimal digits of a real come from
// exact integer arithmetic on its binary significand (a 128-bit product or
// quotient) when that fits, else from std::to_chars; both round alike.
#include "control/fortformat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "control/text.h"

namespace torvan {

namespace {

__extension__ typedef unsigned __int128 U128;

// ---------------------------------------------------------------------------
// Text buffer

// Growable text with inline room for a record of usual width; it keeps its
// storage from use to use.
class TextBuf {
 public:
  TextBuf() = default;
  TextBuf(const TextBuf&) = delete;
  TextBuf& operator=(const TextBuf&) = delete;

  size_t size() const { return n_; }
  const char* data() const { return p_; }
  char* data() { return p_; }
  char operator[](size_t i) const { return p_[i]; }
  void clear() { n_ = 0; }
  // Truncates, or extends with blanks.
  void resize(size_t n) {
    if (n > n_) append(n - n_, ' ');
    n_ = n;
  }
  void push_back(char c) {
    if (n_ == cap_) Reserve(n_ + 1);
    p_[n_++] = c;
  }
  void append(const char* s, size_t n) {
    Reserve(n_ + n);
    std::memcpy(p_ + n_, s, n);
    n_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void append(size_t n, char c) {
    Reserve(n_ + n + kRun);
    if (n <= kRun) {
      // Short runs (the usual paddings) by one fixed-size store.
      char run[kRun];
      std::memset(run, c, kRun);
      std::memcpy(p_ + n_, run, kRun);
    } else {
      std::memset(p_ + n_, c, n);
    }
    n_ += n;
  }
  // Room for n more characters at the end, to be written by the caller.
  char* Extend(size_t n) {
    Reserve(n_ + n);
    n_ += n;
    return p_ + n_ - n;
  }
  // Writes s at position at, extending the text with blanks up to there.
  void put(size_t at, const char* s, size_t n) {
    if (n_ < at + n) resize(at + n);
    std::memcpy(p_ + at, s, n);
  }

 private:
  static constexpr size_t kRun = 16;
  void Reserve(size_t n) {
    if (n <= cap_) return;
    const size_t cap = std::max(n, 2 * cap_);
    auto heap = std::make_unique<char[]>(cap);
    std::memcpy(heap.get(), p_, n_);
    heap_ = std::move(heap);
    p_ = heap_.get();
    cap_ = cap;
  }

  char inline_[512];
  std::unique_ptr<char[]> heap_;
  char* p_ = inline_;
  size_t n_ = 0;
  size_t cap_ = sizeof inline_;
};

// ---------------------------------------------------------------------------
// Number pieces. Each appends the text of one field to t; `s` is scratch for
// the digits.

void Stars(TextBuf& t, int w) { t.append(static_cast<size_t>(w > 0 ? w : 1), '*'); }

// Appends body right-justified in w columns (w <= 0: as it is); a body wider
// than w gives w asterisks.
void RightIn(TextBuf& t, const char* body, size_t len, int w) {
  if (w > 0) {
    const size_t wid = static_cast<size_t>(w);
    if (len > wid) return Stars(t, w);
    if (len < wid) t.append(wid - len, ' ');
  }
  t.append(body, len);
}
void RightIn(TextBuf& t, std::string_view body, int w) { RightIn(t, body.data(), body.size(), w); }

// NaN and infinities as gfortran prints them in a field of width w.
void NonFinite(TextBuf& t, double v, int w) {
  if (std::isnan(v)) {
    if (w > 0 && w < 3) return Stars(t, w);
    return RightIn(t, "NaN", w);
  }
  const bool neg = std::signbit(v);
  if (w <= 0) return t.append(neg ? "-Infinity" : "Infinity");
  if (neg) {
    if (w >= 9) return RightIn(t, "-Infinity", w);
    if (w >= 4) return RightIn(t, "-Inf", w);
    return Stars(t, w);
  }
  if (w >= 8) return RightIn(t, "Infinity", w);
  if (w >= 3) return RightIn(t, "Inf", w);
  Stars(t, w);
}

// Powers of ten as integers, 10^0..10^38.
struct TenPowers {
  U128 p[39];
  constexpr TenPowers() : p() {
    p[0] = 1;
    for (int k = 1; k < 39; ++k) p[k] = p[k - 1] * 10;
  }
};
constexpr TenPowers kTen;

// Exact powers of ten as doubles, 1e0..1e22.
constexpr double kTenD[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

int BitLength(U128 x) {
  const uint64_t hi = static_cast<uint64_t>(x >> 64);
  return hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(static_cast<uint64_t>(x));
}

// q = a * 10^k rounded to an integer, ties to even, for finite a >= 0; false
// when the exact product or quotient does not fit 128 bits.
bool ScaledRound(double a, int k, U128& q) {
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int bexp = static_cast<int>(bits >> 52);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;
  if (bexp != 0) {
    m |= uint64_t{1} << 52;
    e = bexp - 1075;
  }
  if (m == 0) {
    q = 0;
    return true;
  }
  if (k > 38 || k < -38) return false;
  U128 num = m, den = 1;
  if (k >= 0) {
    if (k > 22 && BitLength(m) + BitLength(kTen.p[k]) > 128) return false;
    num *= kTen.p[k];
  } else {
    den = kTen.p[-k];
  }
  if (e >= 0) {
    if (BitLength(num) + e > 127) return false;
    num <<= e;
  } else if (k >= 0) {
    // Division by a power of two: a shift, the dropped bits decide.
    const int s = -e;
    if (s >= 128) {
      if (BitLength(num) >= 128) return false;
      q = 0;  // below one half
      return true;
    }
    q = num >> s;
    const U128 rest = num & ((U128{1} << s) - 1), half = U128{1} << (s - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    return true;
  } else {
    if (BitLength(den) - e > 126) return false;
    den <<= -e;
  }
  if (BitLength(den) > 126) return false;
  q = num / den;
  const U128 rest2 = 2 * (num - q * den);
  if (rest2 > den || (rest2 == den && (q & 1) != 0)) ++q;
  return true;
}

constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits of v < 10^8 at p, eight of them, zeros in front. The digit pairs are
// the top bits of v * ceil(2^48 / 10^6) and of its fraction times 100 in
// turn (exact for every v below 10^8).
constexpr uint64_t kPairScale = (uint64_t{1} << 48) / 1000000 + 1, kPairFraction = (uint64_t{1} << 48) - 1;

inline void EightDigits(uint32_t v, char* p) {
  uint64_t y = v * kPairScale;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(p + 2 * i, kDigitPairs + 2 * (y >> 48), 2);
    y = (y & kPairFraction) * 100;
  }
}

// Sixteen digits of hi * 10^8 + lo (hi, lo < 10^8) at p; the two halves are
// worked in step.
inline void SixteenDigits(uint32_t hi, uint32_t lo, char* p) {
  uint64_t y = hi * kPairScale, z = lo * kPairScale;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(p + 2 * i, kDigitPairs + 2 * (y >> 48), 2);
    std::memcpy(p + 8 + 2 * i, kDigitPairs + 2 * (z >> 48), 2);
    y = (y & kPairFraction) * 100;
    z = (z & kPairFraction) * 100;
  }
}

constexpr uint64_t kTen64[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};

// Number of decimal digits of r (1 for 0).
inline int DigitCount(uint64_t r) {
  const int t = ((64 - std::countl_zero(r | 1)) * 1233) >> 12;
  return t + ((r | 1) >= kTen64[t] ? 1 : 0);
}

// Writes the decimal digits of q backwards ending before `end`, at least
// minDigits (zeros in front); returns where they begin. Room for 39 digits
// or minDigits, whichever is more, must be there.
char* DecimalBackwards(U128 q, char* end, int minDigits) {
  constexpr uint64_t k1e8 = kTen64[8];
  char* p = end;
  if (q < k1e8) {
    const uint32_t r = static_cast<uint32_t>(q);
    EightDigits(r, end - 8);
    p = end - DigitCount(r);
  } else if (q < kTen64[16]) {
    const uint64_t r = static_cast<uint64_t>(q);
    SixteenDigits(static_cast<uint32_t>(r / k1e8), static_cast<uint32_t>(r % k1e8), end - 16);
    p = end - DigitCount(r);
  } else {
    while (q > 0) {
      const U128 hi = q / k1e8;
      p -= 8;
      EightDigits(static_cast<uint32_t>(q - hi * k1e8), p);
      q = hi;
    }
    while (*p == '0') ++p;
  }
  while (end - p < minDigits) *--p = '0';
  return p;
}

// Appends the digits of q, at least minDigits.
void AppendDecimal(TextBuf& t, U128 q, int minDigits) {
  char buf[48];
  if (minDigits <= 39) {
    const char* p = DecimalBackwards(q, buf + sizeof buf, minDigits);
    return t.append(p, static_cast<size_t>(buf + sizeof buf - p));
  }
  const char* p = DecimalBackwards(q, buf + sizeof buf, 0);
  const size_t n = static_cast<size_t>(buf + sizeof buf - p);
  if (n < static_cast<size_t>(minDigits)) t.append(static_cast<size_t>(minDigits) - n, '0');
  t.append(p, n);
}

// Digits of a > 0 (finite) rounded to `sig` significant digits, appended to
// s; returns the decimal exponent x such that a ~ d.ddd * 10^x.
int SigDigitsByToChars(double a, int sig, TextBuf& s) {
  // Precision beyond what to_chars writes in 1200 characters: the exact
  // digits it gives, then zeros.
  const int prec = std::min(sig - 1, 1100);
  auto buf = std::make_unique<char[]>(1200);
  const auto res = std::to_chars(buf.get(), buf.get() + 1200, a, std::chars_format::scientific, prec);
  const std::string_view txt(buf.get(), static_cast<size_t>(res.ptr - buf.get()));
  const size_t epos = txt.find('e');
  const size_t from = s.size();
  for (size_t i = 0; i < epos; ++i)
    if (txt[i] != '.') s.push_back(txt[i]);
  if (s.size() - from < static_cast<size_t>(sig)) s.append(static_cast<size_t>(sig) - (s.size() - from), '0');
  int x = 0;
  const char* ep = txt.data() + epos + 1;
  if (*ep == '+') ++ep;
  std::from_chars(ep, txt.data() + txt.size(), x);
  return x;
}

int SigDigits(double a, int sig, TextBuf& s) {
  if (sig <= 38) {
    // The least x with round(a * 10^(sig-1-x)) < 10^sig. The binary exponent
    // gives x or x - 1; at the value 10^(sig-1) the next lower x may do too.
    const uint64_t bits = std::bit_cast<uint64_t>(a);
    int bexp = static_cast<int>(bits >> 52);
    if (bexp == 0) bexp = 12 - std::countl_zero(bits);  // subnormal
    int x = static_cast<int>(std::floor((bexp - 1023) * 0.30102999566398120));
    const U128 top = kTen.p[sig], low = kTen.p[sig - 1];
    U128 q = 0;
    bool ok = ScaledRound(a, sig - 1 - x, q);
    if (ok && q >= top) {
      do {
        ++x;
        ok = ScaledRound(a, sig - 1 - x, q);
      } while (ok && q >= top);
    } else if (ok) {
      while (ok && q < low) {
        --x;
        ok = ScaledRound(a, sig - 1 - x, q);
      }
      U128 q2 = 0;
      if (ok && q == low && ScaledRound(a, sig - x, q2) && q2 < top) {
        --x;
        q = q2;
      }
    }
    if (ok) {
      AppendDecimal(s, q, sig);
      return x;
    }
  }
  return SigDigitsByToChars(a, sig, s);
}

void FormatInt(TextBuf& t, long long v, int w, int m) {
  // m < 0: no minimum digit count; m == 0: a zero value prints blanks.
  const unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  if (m > 39) {
    // More digits than the buffer holds.
    TextBuf body;
    if (v < 0) body.push_back('-');
    AppendDecimal(body, a, m);
    return RightIn(t, body.data(), body.size(), w);
  }
  if (!(a == 0 && m == 0)) p = DecimalBackwards(a, end, m);
  if (v < 0) *--p = '-';
  if (w <= 0 && p == end) *--p = '0';
  RightIn(t, p, static_cast<size_t>(end - p), w);
}

// Power of ten by repeated multiplication, exact up to 1e22.
double PowTen(int n) {
  double r = 1.0;
  for (int i = 0; i < (n >= 0 ? n : -n); ++i) r *= 10.0;
  return n >= 0 ? r : 1.0 / r;
}

// Fixed form from the digits of the value rounded to d decimals (dig[0..n),
// n >= d + 1, the last d after the point).
void EmitFixed(TextBuf& t, bool neg, const char* dig, size_t n, int d, int w) {
  const size_t ilen = n - static_cast<size_t>(d);
  size_t lead = 0;
  while (lead + 1 < ilen && dig[lead] == '0') ++lead;
  size_t len = (neg ? 1 : 0) + (ilen - lead) + 1 + static_cast<size_t>(d);
  // The zero before the point is dropped when the field is too narrow for it
  // (a zero value with no decimals keeps it: "0.").
  if (ilen - lead == 1 && dig[lead] == '0' && d > 0) {
    const int with = (neg ? 1 : 0) + 2 + d;
    if (w <= 0 || with > w) {
      lead = ilen;
      --len;
    }
  }
  size_t pad = 0;
  if (w > 0) {
    const size_t wid = static_cast<size_t>(w);
    if (len > wid) return Stars(t, w);
    pad = wid - len;
  }
  char* p = t.Extend(pad + len);
  std::memset(p, ' ', pad);
  p += pad;
  if (neg) *p++ = '-';
  std::memcpy(p, dig + lead, ilen - lead);
  p += ilen - lead;
  *p++ = '.';
  std::memcpy(p, dig + ilen, static_cast<size_t>(d));
}

void FormatF(TextBuf& t, TextBuf& s, double v, int w, int d, int scale) {
  if (!std::isfinite(v)) return NonFinite(t, v, w);
  if (d < 0) d = 0;
  const bool neg = std::signbit(v);
  double a = std::fabs(v);
  // A value of more than w integer digits cannot fit.
  if (w > 0 && w <= 22 && scale >= 0 && a >= kTenD[w]) return Stars(t, w);
  // The scale factor moves the decimal point: round |v| to d+scale decimals
  // and shift the digits.
  int prec = d + scale;
  if (prec < 0) {
    a *= PowTen(scale);
    prec = d;
  }
  // The digits of the value rounded to prec decimals, at least one before the
  // point and at least d + 1 in all (as std::to_chars writes them in fixed
  // form, without the point).
  const int minDigits = std::max(prec, d) + 1;
  U128 q = 0;
  if (minDigits <= 39 && ScaledRound(a, prec, q)) {
    char buf[48];
    const char* p = DecimalBackwards(q, buf + sizeof buf, minDigits);
    return EmitFixed(t, neg, p, static_cast<size_t>(buf + sizeof buf - p), d, w);
  }
  if (prec > 1000) return Stars(t, w);
  auto buf = std::make_unique<char[]>(1400);
  const auto res = std::to_chars(buf.get(), buf.get() + 1400, a, std::chars_format::fixed, prec);
  if (res.ec != std::errc()) return Stars(t, w);
  s.clear();
  for (const char* c = buf.get(); c != res.ptr; ++c)
    if (*c != '.') s.push_back(*c);
  if (s.size() < static_cast<size_t>(minDigits)) {
    TextBuf padded;
    padded.append(static_cast<size_t>(minDigits) - s.size(), '0');
    padded.append(s.data(), s.size());
    return EmitFixed(t, neg, padded.data(), padded.size(), d, w);
  }
  EmitFixed(t, neg, s.data(), s.size(), d, w);
}

// Ew.dEe with scale factor k; letter 'E' or 'D'. e == 0: default exponent.
void FormatE(TextBuf& t, TextBuf& s, double v, int w, int d, int e, int k, char letter) {
  if (!std::isfinite(v)) return NonFinite(t, v, w);
  if (d < 0) d = 0;
  // Valid scale factors: -d < k < d+2.
  if (k <= -d || k >= d + 2) return Stars(t, w);
  const int sig = k <= 0 ? d + k : d + 1;
  const bool neg = std::signbit(v);
  // The field is built in s: sign, mantissa digits, exponent.
  s.clear();
  if (neg) s.push_back('-');
  const size_t dig = s.size() + (k <= 0 ? 2 + static_cast<size_t>(-k) : 0);
  if (k <= 0) {
    s.append("0.");
    s.append(static_cast<size_t>(-k), '0');
  }
  int x = 0;
  if (v == 0.0) {
    s.append(static_cast<size_t>(sig), '0');
    x = k - 1;  // printed exponent 0
  } else {
    x = SigDigits(std::fabs(v), sig, s);
  }
  if (k > 0) {
    // d.ddd: the point after the first k digits.
    s.push_back(' ');
    char* body = s.data();
    std::memmove(body + dig + k + 1, body + dig + k, static_cast<size_t>(sig - k));
    body[dig + k] = '.';
  }
  const int pexp = x + 1 - k;
  const int ae = pexp < 0 ? -pexp : pexp;
  char eb[16];
  const auto er = std::to_chars(eb, eb + sizeof eb, ae);
  const size_t edLen = static_cast<size_t>(er.ptr - eb);
  const char sign = pexp < 0 ? '-' : '+';
  if (e > 0) {
    if (edLen > static_cast<size_t>(e)) return Stars(t, w);
    s.push_back(letter);
    s.push_back(sign);
    s.append(static_cast<size_t>(e) - edLen, '0');
  } else if (w <= 0) {
    s.push_back(letter);
    s.push_back(sign);
  } else if (ae <= 99) {
    s.push_back(letter);
    s.push_back(sign);
    if (edLen < 2) s.push_back('0');
  } else if (ae <= 999) {
    s.push_back(sign);
  } else {
    return Stars(t, w);
  }
  s.append(eb, edLen);
  // The optional zero of 0.ddd goes when the field is too narrow for it.
  size_t skip = 0;
  if (k <= 0 && w > 0 && s.size() - 1 >= static_cast<size_t>(w)) skip = 1;
  const size_t zero = neg ? 1 : 0;
  if (skip == 0) return RightIn(t, s.data(), s.size(), w);
  const size_t len = s.size() - 1;
  if (len > static_cast<size_t>(w)) return Stars(t, w);
  if (len < static_cast<size_t>(w)) t.append(static_cast<size_t>(w) - len, ' ');
  t.append(s.data(), zero);
  t.append(s.data() + zero + 1, s.size() - zero - 1);
}

// Gw.d: fixed form for magnitudes from 0.1 up to 10^d (both after rounding
// to d significant digits), else Ew.d. The range test compares the binary
// value with the rounding boundaries 10^(s-1)*(1 - 0.5*10^-d), as gfortran.
void FormatG(TextBuf& t, TextBuf& s, double v, int w, int d, int e, int k) {
  if (!std::isfinite(v)) return NonFinite(t, v, w);
  if (d <= 0) return FormatE(t, s, v, w, d, e, k, 'E');
  const double m = std::fabs(v);
  const double expd = d <= 22 ? kTenD[d] : PowTen(d);
  const double rsc = 1.0 - 0.5 / expd;
  int fdec = 0;
  if (m == 0.0) {
    fdec = d - 1;
  } else {
    volatile double low = 0.1 * rsc;
    if (m < low || 0.5 >= expd - m) return FormatE(t, s, v, w, d, e, k, 'E');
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
  if (w <= 0) return FormatF(t, s, v, 0, fdec, 0);
  if (n >= w) n = w - 1;
  const size_t from = t.size();
  FormatF(t, s, v, w - n, fdec, 0);
  if (t[from] == '*') {
    t.resize(from);
    return Stars(t, w);
  }
  t.append(static_cast<size_t>(n), ' ');
}

void FormatA(TextBuf& t, std::string_view s, int w) {
  if (w < 0) return t.append(s);
  const size_t wid = static_cast<size_t>(w);
  if (s.size() >= wid) return t.append(s.data(), wid);
  t.append(wid - s.size(), ' ');
  t.append(s);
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

// Layout cache; the program is single-threaded. Layouts are kept by their
// text; a small table by the address of the text finds the usual ones (string
// literals) again without hashing it, the text compared to make sure.
struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct LayoutCache {
  static constexpr size_t kSlots = 256;
  static constexpr size_t kMaxLayouts = 4096;
  struct Slot {
    const char* at = nullptr;
    std::string_view key;  // the text kept by the map
    const Layout* layout = nullptr;
  };
  std::unordered_map<std::string, std::unique_ptr<Layout>, SvHash, SvEq> byText;
  Slot slots[kSlots];

  const Layout& Find(std::string_view text) {
    Slot& s = slots[(reinterpret_cast<uintptr_t>(text.data()) >> 3 ^ text.size()) & (kSlots - 1)];
    if (s.at == text.data() && s.key == text) return *s.layout;
    auto it = byText.find(text);
    if (it == byText.end()) {
      if (byText.size() >= kMaxLayouts) {
        byText.clear();
        for (Slot& e : slots) e = Slot{};
      }
      it = byText.emplace(std::string(text), std::make_unique<Layout>(Parser(text).Parse())).first;
    }
    s = Slot{text.data(), it->first, it->second.get()};
    return *s.layout;
  }
};

const Layout& CachedLayout(std::string_view text) {
  static LayoutCache cache;
  return cache.Find(text);
}

// ---------------------------------------------------------------------------
// Output engine

void PlainText(TextBuf& t, const FArg& a) {
  char buf[64];
  switch (a.kind()) {
    case FArg::Kind::Text:
      return t.append(a.asText());
    case FArg::Kind::Logical:
      return t.push_back(a.asInt() ? 'T' : 'F');
    case FArg::Kind::Int: {
      auto r = std::to_chars(buf, buf + sizeof buf, a.asInt());
      return t.append(buf, static_cast<size_t>(r.ptr - buf));
    }
    case FArg::Kind::Real: {
      auto r = std::to_chars(buf, buf + sizeof buf, a.asReal());
      return t.append(buf, static_cast<size_t>(r.ptr - buf));
    }
  }
}

// Writes the records of one layout and its values into `out`: each record
// followed by '\n', the last one left open after '$'.
class Engine {
 public:
  Engine(std::span<const FArg> args, TextBuf& out, TextBuf& field, TextBuf& scratch)
      : args_(args), out_(out), field_(field), scratch_(scratch) {}

  void Run(const Layout& L, std::string_view layout) {
    if (L.bad) {
      out_.append("**** bad layout (");
      out_.append(L.error);
      out_.append("): ");
      out_.append(layout);
      out_.push_back('\n');
      return;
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
    if (!dollar_) NewRecord();
  }

 private:
  std::span<const FArg> args_;
  TextBuf& out_;
  TextBuf& field_;    // a field written over earlier columns (after T, TL)
  TextBuf& scratch_;  // digits
  size_t next_ = 0;
  int scale_ = 0;
  bool dollar_ = false;
  size_t rec_ = 0;  // start of the record in out_
  size_t pos_ = 0;  // column in the record

  void Put(const char* s, size_t n) {
    out_.put(rec_ + pos_, s, n);
    pos_ += n;
  }
  void NewRecord() {
    // Columns passed over after the last text are not written.
    out_.push_back('\n');
    rec_ = out_.size();
    pos_ = 0;
  }

  // Returns false when output stops because the values ran out.
  bool Items(const std::vector<Node>& items, size_t from) {
    for (size_t i = from; i < items.size(); ++i) {
      const Node& nd = items[i];
      switch (nd.op) {
        case Op::Lit:
          Put(nd.text.data(), nd.text.size());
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
            const size_t at = rec_ + pos_;
            if (at >= out_.size()) {
              // At or past the end of the record: the field goes straight on.
              out_.resize(at);
              Edit(out_, nd, args_[next_++]);
              pos_ += out_.size() - at;
            } else {
              field_.clear();
              Edit(field_, nd, args_[next_++]);
              Put(field_.data(), field_.size());
            }
          }
          break;
      }
    }
    return true;
  }

  void Edit(TextBuf& t, const Node& nd, const FArg& a) {
    const bool text = a.kind() == FArg::Kind::Text;
    switch (nd.op) {
      case Op::A:
        if (text) return FormatA(t, a.asText(), nd.w);
        scratch_.clear();
        PlainText(scratch_, a);
        return FormatA(t, std::string_view(scratch_.data(), scratch_.size()), nd.w);
      case Op::L:
        if (text) return Stars(t, nd.w);
        return FormatA(t, a.kind() == FArg::Kind::Real ? (a.asReal() != 0.0 ? "T" : "F") : (a.asInt() ? "T" : "F"),
                       nd.w);
      case Op::I: {
        if (text) return Stars(t, nd.w);
        long long v = 0;
        if (a.kind() == FArg::Kind::Real) {
          const double r = a.asReal();
          if (!(std::fabs(r) < 9.2e18)) return Stars(t, nd.w);
          v = static_cast<long long>(r);
        } else {
          v = a.asInt();
        }
        return FormatInt(t, v, nd.w, nd.d);
      }
      default:
        break;
    }
    if (text) return Stars(t, nd.w);
    const double v = a.asReal();
    switch (nd.op) {
      case Op::F:
        return FormatF(t, scratch_, v, nd.w, nd.d, scale_);
      case Op::E:
        return FormatE(t, scratch_, v, nd.w, nd.d, nd.e, scale_, 'E');
      case Op::D:
        return FormatE(t, scratch_, v, nd.w, nd.d, nd.e, scale_, 'D');
      case Op::ES:
        return FormatE(t, scratch_, v, nd.w, nd.d, nd.e, 1, 'E');
      case Op::G:
        return FormatG(t, scratch_, v, nd.w, nd.d, nd.e, scale_);
      default:
        return Stars(t, nd.w);
    }
  }
};

// The buffers of a formatting call, kept from call to call. A call made while
// another one is under way (none is, in this single-threaded program) gets
// buffers of its own.
struct Buffers {
  TextBuf out;
  TextBuf field;
  TextBuf scratch;
};

class FormatCall {
 public:
  FormatCall() : own_(depth_++ > 0 ? std::make_unique<Buffers>() : nullptr), b_(own_ ? *own_ : Shared()) {}
  ~FormatCall() { --depth_; }
  FormatCall(const FormatCall&) = delete;
  FormatCall& operator=(const FormatCall&) = delete;

  const TextBuf& Run(std::string_view layout, std::span<const FArg> args) {
    b_.out.clear();
    Engine(args, b_.out, b_.field, b_.scratch).Run(CachedLayout(layout), layout);
    return b_.out;
  }

 private:
  static Buffers& Shared() {
    static Buffers b;
    return b;
  }
  static inline int depth_ = 0;
  std::unique_ptr<Buffers> own_;
  Buffers& b_;
};

// One field into a string, for the single-descriptor helpers.
template <typename Fn>
std::string OneField(Fn&& fn) {
  TextBuf t, scratch;
  fn(t, scratch);
  return std::string(t.data(), t.size());
}

}  // namespace

std::string FFormat(std::string_view layout, std::span<const FArg> args) {
  FormatCall call;
  const TextBuf& out = call.Run(layout, args);
  return std::string(out.data(), out.size());
}

std::string FFormat(std::string_view layout, std::initializer_list<FArg> args) {
  return FFormat(layout, std::span<const FArg>(args.begin(), args.size()));
}

std::string FFormat(std::string_view layout, const std::vector<FArg>& args) {
  return FFormat(layout, std::span<const FArg>(args.data(), args.size()));
}

void FWrite(std::ostream& os, std::string_view layout, std::span<const FArg> args) {
  FormatCall call;
  const TextBuf& out = call.Run(layout, args);
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void FWrite(std::ostream& os, std::string_view layout, std::initializer_list<FArg> args) {
  FWrite(os, layout, std::span<const FArg>(args.begin(), args.size()));
}

void FWrite(std::ostream& os, std::string_view layout, const std::vector<FArg>& args) {
  FWrite(os, layout, std::span<const FArg>(args.data(), args.size()));
}

std::string FmtI(long long v, int w, int m) {
  return OneField([&](TextBuf& t, TextBuf&) { FormatInt(t, v, w, m > 0 ? m : -1); });
}
std::string FmtF(double v, int w, int d) {
  return OneField([&](TextBuf& t, TextBuf& s) { FormatF(t, s, v, w, d, 0); });
}
std::string FmtE(double v, int w, int d, int e, int scale, char letter) {
  return OneField([&](TextBuf& t, TextBuf& s) { FormatE(t, s, v, w, d, e, scale, letter); });
}
std::string FmtD(double v, int w, int d) {
  return OneField([&](TextBuf& t, TextBuf& s) { FormatE(t, s, v, w, d, 0, 0, 'D'); });
}
std::string Fmt1PD(double v, int w, int d) {
  return OneField([&](TextBuf& t, TextBuf& s) { FormatE(t, s, v, w, d, 0, 1, 'D'); });
}
std::string FmtG(double v, int w, int d) {
  return OneField([&](TextBuf& t, TextBuf& s) { FormatG(t, s, v, w, d, 0, 0); });
}
std::string FixedText(std::string_view s, int w) {
  if (w <= 0) return {};
  std::string t(s.substr(0, std::min(s.size(), static_cast<size_t>(w))));
  t.resize(static_cast<size_t>(w), ' ');
  return t;
}

std::string FmtA(std::string_view s, int w) {
  return OneField([&](TextBuf& t, TextBuf&) { FormatA(t, s, w); });
}

}  // namespace torvan

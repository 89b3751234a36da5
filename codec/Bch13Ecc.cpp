// BCH over GF(2^13): generator from t, table-driven division, the i.MX51, sector and PocketMory layouts.
#include "codec/Bch13Ecc.h"

#include <array>

#include "codec/ByteOrder.h"

namespace codec {
namespace {

constexpr unsigned kFieldBits = 13;
constexpr uint32_t kFieldOrder = (1u << kFieldBits) - 1;  // 8191

uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1u) r ^= a;
    a <<= 1;
    if (a & (1u << kFieldBits)) a ^= Bch13Ecc::kPrimitive;
  }
  return r;
}

uint32_t GfAlphaPow(uint32_t e) {
  uint32_t result = 1, base = 2;
  for (e %= kFieldOrder; e != 0; e >>= 1) {
    if (e & 1u) result = GfMul(result, base);
    base = GfMul(base, base);
  }
  return result;
}

// The minimal polynomial of alpha^i over GF(2), bit n = coefficient of x^n (degree at most 13).
uint32_t MinimalPolynomial(uint32_t i) {
  uint16_t m[kFieldBits + 1] = {1};
  unsigned degree = 0;
  uint32_t c = i;
  do {
    const uint32_t beta = GfAlphaPow(c);
    // m(x) *= (x + beta)
    for (unsigned k = degree + 1; k > 0; --k) m[k] = static_cast<uint16_t>(m[k - 1] ^ GfMul(beta, m[k]));
    m[0] = static_cast<uint16_t>(GfMul(beta, m[0]));
    ++degree;
    c = (c * 2) % kFieldOrder;
  } while (c != i && degree < kFieldBits);
  uint32_t bits = 0;
  for (unsigned k = 0; k <= degree; ++k) bits |= uint32_t(m[k] & 1u) << k;
  return bits;
}

bool SameCoset(uint32_t a, uint32_t b) {
  uint32_t c = a;
  for (unsigned s = 0; s < kFieldBits; ++s, c = (c * 2) % kFieldOrder)
    if (c == b) return true;
  return false;
}

Poly128 ShiftLeft(const Poly128& p, unsigned s) {
  if (s == 0) return p;
  if (s >= 64) return Poly128{0, p.lo << (s - 64)};
  return Poly128{p.lo << s, p.hi << s | p.lo >> (64 - s)};
}

Poly128 Xor(const Poly128& a, const Poly128& b) { return Poly128{a.lo ^ b.lo, a.hi ^ b.hi}; }

Poly128 MulSmall(const Poly128& p, uint32_t small) {
  Poly128 r;
  for (unsigned k = 0; k < 32; ++k)
    if ((small >> k) & 1u) r = Xor(r, ShiftLeft(p, k));
  return r;
}

unsigned Degree(const Poly128& p) {
  for (unsigned n = 128; n-- > 0;)
    if (p.Bit(n)) return n;
  return 0;
}

// Shifts a top-aligned register left by one bit, reducing by the top-aligned generator tail.
void StepZero(Bch13Ecc::Register& r, const Bch13Ecc::Register& tail) {
  const bool top = (r.hi >> 63) != 0;
  r.hi = r.hi << 1 | r.lo >> 63;
  r.lo <<= 1;
  if (top) {
    r.hi ^= tail.hi;
    r.lo ^= tail.lo;
  }
}

constexpr std::array<uint8_t, 256> MakeBitReverse() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReverse = MakeBitReverse();

// Message byte i, and the four bytes from i as a word (i + 4 <= n; first byte most significant), per order.
struct InOrder {
  const uint8_t* p;
  size_t n;
  uint32_t Byte(size_t i) const { return p[i]; }
  uint32_t Word(size_t i) const { return bytes::LoadBE32(p + i); }
};
struct SwappedPairs {  // words start at even i
  const uint8_t* p;
  size_t n;
  uint32_t Byte(size_t i) const { return (i ^ 1u) < n ? p[i ^ 1u] : p[i]; }
  uint32_t Word(size_t i) const { return uint32_t(bytes::LoadLE16(p + i)) << 16 | bytes::LoadLE16(p + i + 2); }
};
struct Reversed {
  const uint8_t* p;
  size_t n;
  uint32_t Byte(size_t i) const { return p[n - 1 - i]; }
  uint32_t Word(size_t i) const { return bytes::LoadLE32(p + n - 4 - i); }
};

// Each byte of v with its bits in reverse order.
inline uint32_t ReverseBitsOfBytes(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  return ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
}

// Divides the n bytes that fetch yields. Wide: the remainder reaches below the upper 64 bits (4-byte steps);
// otherwise the register is the upper word alone and a whole 8-byte step replaces it.
template <bool Wide, bool LsbFirst, class Fetch>
void Divide(const uint64_t* t, Bch13Ecc::Register& reg, size_t n, Fetch fetch, uint32_t flip) {
  uint64_t hi = reg.hi, lo = reg.lo;
  auto in = [&](size_t i) -> uint32_t { return LsbFirst ? kBitReverse[fetch.Byte(i)] : fetch.Byte(i); };
  auto word = [&](size_t i) -> uint32_t {
    return flip ^ (LsbFirst ? ReverseBitsOfBytes(fetch.Word(i)) : fetch.Word(i));
  };
  size_t i = 0;
  if (Wide) {
    for (; i + 4 <= n; i += 4) {
      const uint32_t x = static_cast<uint32_t>(hi >> 32) ^ word(i);
      const uint64_t* a = t + 2 * (768 + (x >> 24));
      const uint64_t* b = t + 2 * (512 + ((x >> 16) & 0xFF));
      const uint64_t* c = t + 2 * (256 + ((x >> 8) & 0xFF));
      const uint64_t* d = t + 2 * (x & 0xFF);
      hi = (hi << 32 | lo >> 32) ^ ((a[0] ^ b[0]) ^ (c[0] ^ d[0]));
      lo = (lo << 32) ^ ((a[1] ^ b[1]) ^ (c[1] ^ d[1]));
    }
    for (; i < n; ++i) {
      const uint32_t x = (static_cast<uint32_t>(hi >> 56) ^ in(i) ^ flip) & 0xFF;
      hi = (hi << 8 | lo >> 56) ^ t[2 * x];
      lo = (lo << 8) ^ t[2 * x + 1];
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      const uint64_t x = hi ^ (uint64_t(word(i)) << 32 | word(i + 4));
      auto at = [&](unsigned k) { return t[256 * k + ((x >> (8 * k)) & 0xFF)]; };
      hi = ((at(7) ^ at(6)) ^ (at(5) ^ at(4))) ^ ((at(3) ^ at(2)) ^ (at(1) ^ at(0)));
    }
    for (; i < n; ++i) hi = (hi << 8) ^ t[(static_cast<uint32_t>(hi >> 56) ^ in(i) ^ flip) & 0xFF];
  }
  reg.hi = hi;
  reg.lo = lo;
}

template <bool Wide, class Fetch>
void DivideAs(const uint64_t* t, Bch13Ecc::Register& reg, size_t n, Fetch fetch, const Bch13Ecc::Input& in) {
  const uint32_t flip = in.complement ? 0xFFFFFFFFu : 0u;
  if (in.lsb_first)
    Divide<Wide, true>(t, reg, n, fetch, flip);
  else
    Divide<Wide, false>(t, reg, n, fetch, flip);
}

template <bool Wide>
void FeedAs(const uint64_t* t, Bch13Ecc::Register& reg, const uint8_t* data, size_t n, const Bch13Ecc::Input& in) {
  switch (in.order) {
    case Bch13Ecc::ByteOrder::kInOrder: DivideAs<Wide>(t, reg, n, InOrder{data, n}, in); break;
    case Bch13Ecc::ByteOrder::kSwappedPairs: DivideAs<Wide>(t, reg, n, SwappedPairs{data, n}, in); break;
    case Bch13Ecc::ByteOrder::kReversed: DivideAs<Wide>(t, reg, n, Reversed{data, n}, in); break;
  }
}

}  // namespace

Bch13Ecc::Bch13Ecc(unsigned t, bool times_x_plus_1) : t_(t) {
  generator_ = Poly128{1, 0};
  if (t < 1 || t > kMaxT) return;
  uint32_t used[kMaxT] = {};
  unsigned used_count = 0;
  for (uint32_t i = 1; i < 2 * t; i += 2) {
    bool seen = false;
    for (unsigned u = 0; u < used_count && !seen; ++u) seen = SameCoset(used[u], i);
    if (seen) continue;
    used[used_count++] = i;
    generator_ = MulSmall(generator_, MinimalPolynomial(i));
  }
  if (times_x_plus_1) generator_ = MulSmall(generator_, 0x3);
  degree_ = Degree(generator_);

  // The generator without its x^D term, top-aligned: the reduction of a bit shifted out at the top.
  Poly128 low = generator_;
  if (degree_ < 64)
    low.lo &= ~(uint64_t(1) << degree_);
  else
    low.hi &= ~(uint64_t(1) << (degree_ - 64));
  const Poly128 aligned = ShiftLeft(low, 128 - degree_);
  const Register tail{aligned.hi, aligned.lo};
  const bool wide = degree_ > 64;
  for (unsigned v = 0; v < 256; ++v) {
    Register r;
    r.hi = uint64_t(v) << 56;  // v(x) x^(D - 8) top-aligned; 8 steps more give v(x) x^D mod g
    for (unsigned k = 0; k < (wide ? 4u : 8u); ++k) {
      for (unsigned b = 0; b < 8; ++b) StepZero(r, tail);
      if (wide) {
        table_[2 * (256 * k + v)] = r.hi;
        table_[2 * (256 * k + v) + 1] = r.lo;
      } else {
        table_[256 * k + v] = r.hi;
      }
    }
  }
}

void Bch13Ecc::Feed(Register& reg, const uint8_t* data, size_t n, Input in) const {
  if (!Valid() || n == 0) return;
  if (degree_ <= 64)
    FeedAs<false>(table_, reg, data, n, in);
  else
    FeedAs<true>(table_, reg, data, n, in);
}

Poly128 Bch13Ecc::Remainder(const Register& reg) const {
  if (!Valid()) return Poly128{};
  const unsigned s = 128 - degree_;
  Poly128 r;
  if (s >= 64) {
    r.lo = reg.hi >> (s - 64);
  } else {
    r.lo = reg.lo >> s | (s ? reg.hi << (64 - s) : 0);
    r.hi = reg.hi >> s;
  }
  return r;
}

Poly128 Bch13Ecc::Parity(const uint8_t* data, size_t n, Input in) const {
  Register reg;
  Feed(reg, data, n, in);
  return Remainder(reg);
}

Bch13Ecc::Register Bch13Ecc::ByteFeedback(uint8_t v) const {
  if (!Valid()) return Register{};
  return degree_ > 64 ? Register{table_[2 * v], table_[2 * v + 1]} : Register{table_[v], 0};
}

const Bch13Ecc& Bch13Ecc::T8() {
  static const Bch13Ecc code(8);
  return code;
}
const Bch13Ecc& Bch13Ecc::T4() {
  static const Bch13Ecc code(4);
  return code;
}
const Bch13Ecc& Bch13Ecc::T4TimesXPlus1() {
  static const Bch13Ecc code(4, true);
  return code;
}

size_t Bch13Mx51Code(unsigned t, const uint8_t* msg, size_t len, uint8_t* out) {
  if (t != 4 && t != 8) return 0;
  const Bch13Ecc& code = t == 8 ? Bch13Ecc::T8() : Bch13Ecc::T4();
  Bch13Ecc::Register reg;
  code.Feed(reg, msg, len, Bch13Ecc::Input{Bch13Ecc::ByteOrder::kSwappedPairs, false, true});
  // The register holds the remainder top-aligned, which is R * 2^24 (t = 8, 128 bits) or R * 2^12 (t = 4, the
  // upper 64 bits): complementing it and filling the bits below gives V.
  uint64_t v_hi = ~reg.hi, v_lo = 0;
  size_t halves = 4;
  if (t == 8) {
    v_lo = (reg.lo ^ 0xFFFFFFFFFF000000u) | 0x0000000000FF0000u;
    halves = 7;
  } else {
    v_hi |= 0xFFF;
  }
  for (size_t k = 0; k < halves; ++k) {
    const unsigned shift = 112 - 16 * static_cast<unsigned>(k);  // V's bit at the halfword's low end (t = 4: V in v_hi)
    const uint64_t half = shift >= 64 ? v_hi >> (shift - 64) : (v_lo >> shift | (shift ? v_hi << (64 - shift) : 0));
    out[2 * k] = static_cast<uint8_t>(half);
    out[2 * k + 1] = static_cast<uint8_t>(half >> 8);
  }
  return 2 * halves;
}

void ECC_Skip_MX51_14BYTE(const uint8_t* msg, uint8_t* out) { Bch13Mx51Code(8, msg, 524, out); }

void ECC_Skip_iMX51_8BYTE(const uint8_t* msg, uint8_t* out) { Bch13Mx51Code(4, msg, 520, out); }

void Ecc_13B_BCH(const uint8_t* message, uint8_t* out, size_t length) {
  const Bch13Ecc& code = Bch13Ecc::T8();
  const size_t paired = (length < 512 ? length : 512) & ~size_t(1);
  Bch13Ecc::Register reg;
  code.Feed(reg, message, paired, Bch13Ecc::Input{Bch13Ecc::ByteOrder::kSwappedPairs, true, false});
  code.Feed(reg, message + paired, length - paired, Bch13Ecc::Input{Bch13Ecc::ByteOrder::kReversed, true, false});
  const Poly128 r = code.Remainder(reg);
  for (unsigned j = 0; j < 13; ++j)
    out[j] = static_cast<uint8_t>(j < 8 ? r.lo >> (8 * j) : r.hi >> (8 * (j - 8)));
}

namespace {
void TopBytes7(uint64_t hi, uint8_t* out) {
  for (unsigned j = 0; j < 7; ++j) out[j] = static_cast<uint8_t>(hi >> (56 - 8 * j));
}
}  // namespace

void enc_reg(size_t n, const uint8_t* data, uint8_t* out) {
  Bch13Ecc::Register reg;
  Bch13Ecc::T4TimesXPlus1().Feed(reg, data, n, Bch13Ecc::Input{});
  TopBytes7(reg.hi, out);
}

void enc_mult(uint8_t f, uint8_t* t) { TopBytes7(Bch13Ecc::T4TimesXPlus1().ByteFeedback(f).hi, t); }

}  // namespace codec

// Binary BCH codes over GF(2^13) and the spare-area layouts that use them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace codec {

// A GF(2) polynomial of degree below 128: bit n (lo = bits 0..63, hi = bits 64..127) is the coefficient of x^n.
struct Poly128 {
  uint64_t lo = 0, hi = 0;
  bool Bit(unsigned n) const { return n < 64 ? ((lo >> n) & 1u) != 0 : n < 128 && ((hi >> (n - 64)) & 1u) != 0; }
  friend bool operator==(const Poly128& a, const Poly128& b) { return a.lo == b.lo && a.hi == b.hi; }
  friend bool operator!=(const Poly128& a, const Poly128& b) { return !(a == b); }
};

// Systematic binary BCH encoder over GF(2^13) with primitive polynomial x^13 + x^4 + x^3 + x + 1 (0x201B).
// The generator is the product of the distinct minimal polynomials of alpha^1, alpha^3, .., alpha^(2t-1),
// optionally times (x + 1); its degree D is the number of parity bits (13t, or 13t + 1). The parity of a message
// m(x) is m(x) x^D mod g(x). Division runs 32 message bits a step through four 256-entry tables.
class Bch13Ecc {
 public:
  static constexpr uint32_t kPrimitive = 0x201B;
  static constexpr unsigned kMaxT = 9;  // D <= 128

  // How the message bytes become its bit sequence; the first bit is the highest-degree coefficient.
  enum class ByteOrder : uint8_t {
    kInOrder,       // bytes 0, 1, 2, ...
    kSwappedPairs,  // bytes 1, 0, 3, 2, ... (16-bit little-endian words, high byte first); an odd last byte alone
    kReversed,      // bytes n-1, n-2, ..., 0
  };
  struct Input {
    ByteOrder order = ByteOrder::kInOrder;
    bool lsb_first = false;   // each byte from bit 0 up (else from bit 7 down)
    bool complement = false;  // every message bit inverted
  };

  // A division in progress: the remainder so far, coefficient of x^(D-1) in bit 127 of (hi, lo).
  struct Register {
    uint64_t hi = 0, lo = 0;
  };

  // t from 1 to kMaxT; any other t gives an invalid code (generator 1, no parity).
  explicit Bch13Ecc(unsigned t, bool times_x_plus_1 = false);

  bool Valid() const { return degree_ != 0; }
  unsigned T() const { return t_; }
  unsigned ParityBits() const { return degree_; }
  const Poly128& Generator() const { return generator_; }

  // Divides n more message bytes into reg.
  void Feed(Register& reg, const uint8_t* data, size_t n, Input in) const;
  // The remainder as a polynomial (bit n = coefficient of x^n).
  Poly128 Remainder(const Register& reg) const;
  Poly128 Parity(const uint8_t* data, size_t n, Input in) const;
  // The remainder of v(x) x^D (v a byte, bit 7 = coefficient of x^7) in Register form.
  Register ByteFeedback(uint8_t v) const;

  // The three generators the schemes use, built on first use.
  static const Bch13Ecc& T8();             // 104 parity bits
  static const Bch13Ecc& T4();             // 52 parity bits
  static const Bch13Ecc& T4TimesXPlus1();  // 53 parity bits

 private:
  unsigned t_ = 0;
  unsigned degree_ = 0;
  Poly128 generator_;
  // The remainder of v(x) x^(8k + D), top-aligned: D > 64: k = 0..3 as (hi, lo) pairs at 2 (256 k + v); D <= 64:
  // k = 0..7, the upper word only, at 256 k + v.
  uint64_t table_[2048] = {};
};

// The i.MX51 spare code of len bytes (len even), t = 4 or t = 8: the message read as 16-bit little-endian words
// from bit 15 down, complemented; the complemented remainder R' packed as V = R' * 2^24 + 0xFF * 2^16 (t = 8,
// 14 bytes) or V = R' * 2^12 + 0xFFF (t = 4, 8 bytes), in 16-bit halfwords from the most significant, each
// low byte first. An erased message has an all-0xFF code. Returns the bytes written (0 for another t).
size_t Bch13Mx51Code(unsigned t, const uint8_t* msg, size_t len, uint8_t* out);
// t = 8 over 524 bytes (a sector and spare bytes 0..11) into 14 bytes.
void ECC_Skip_MX51_14BYTE(const uint8_t* msg, uint8_t* out);
// t = 4 over 520 bytes into 8 bytes.
void ECC_Skip_iMX51_8BYTE(const uint8_t* msg, uint8_t* out);

// t = 8 over length bytes (515: a sector and three spare bytes): the first 512 bytes (fewer, an even count, for a
// shorter message) in swapped pairs, the rest in reverse order, each byte from bit 0; the 104-bit remainder into
// out[0..12], bit i of byte j = coefficient of x^(8j + i), not complemented.
void Ecc_13B_BCH(const uint8_t* message, uint8_t* out, size_t length);

// The t = 4 generator times (x + 1) over n bytes, each byte from bit 7: the 53-bit remainder left-aligned in 7
// bytes, most significant first (the low 3 bits of out[6] are 0).
void enc_reg(size_t n, const uint8_t* data, uint8_t* out);
// One byte step of enc_reg: the remainder of f(x) x^53 left-aligned in t[0..6].
void enc_mult(uint8_t f, uint8_t* t);

}  // namespace codec

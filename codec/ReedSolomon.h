// Reed-Solomon sector codes: the i.MX NFC code over GF(2^9) and the BB-map table code over GF(2^10).
#pragma once
#include <cstddef>
#include <cstdint>

namespace codec {

// The i.MX NAND flash controller's sector code: Reed-Solomon over GF(2^9), primitive polynomial x^9 + x^4 + 1
// (0x211), generator (x - alpha^1)..(x - alpha^8). A 528-byte sector is the complement of one bit stream read
// least significant bit first: message bytes 0..518 cut into 9-bit symbols m0..m460 and a 3-bit m461 (m0 the
// highest-degree coefficient), then the parity symbols r7..r0, 9 bits each, in bytes 519..527. An erased
// sector is a codeword.
class NfcRsEcc {
 public:
  static constexpr size_t kMessageBytes = 519;
  static constexpr size_t kParityBytes = 9;
  static constexpr size_t kSectorBytes = 528;
  static constexpr size_t kSymbols = 462;
  static constexpr uint32_t kPrimitive = 0x211;

  // NfcRsGfTable: dec2gf (alpha^0..alpha^510, then alpha^511 = 1) followed by gf2dec (log of 0..511, log 0 = 0
  // marking the zero element, log 1 = 511).
  static const uint32_t* NfcRsGfTable();
  static const uint32_t* dec2gf() { return NfcRsGfTable(); }
  static const uint32_t* gf2dec() { return NfcRsGfTable() + 512; }
  // The generator's coefficients g0..g7 as field elements and as logarithms (g is monic).
  static const uint16_t* Generator();
  static const uint16_t* GeneratorLogs();

  // The 9 stored (complemented) parity bytes of the 519 message bytes.
  static void Encode(const uint8_t* message, uint8_t* parity);
  // The 462 message symbols (complemented, 9 bits each, the last one 3 bits).
  static void Symbols(const uint8_t* message, uint32_t* symbols);
  // The parity of count symbols (each taken modulo 2^9), fed m0 first.
  static void EncodeSymbols(const uint32_t* symbols, size_t count, uint8_t* parity);
};

// The NFC parity of sector[0..518] into spare[7..15]; spare[0..6] are left alone. Returns 0.
int calc_ecc(const uint8_t* sector, uint8_t* spare);

// GF(2^m) by tables, m from 2 to 10: the primitive polynomial of the degree, alpha = 2, the element, antilog and
// log tables (log of 0 is stored as 1, log of 1 as 2^m - 1).
class BinaryGaloisField {
 public:
  static constexpr unsigned kMaxDegree = 10;
  static constexpr unsigned kMaxSize = 1u << kMaxDegree;

  // The primitive polynomial for degree m (2..16); 0 for any other degree.
  static uint32_t PrimitivePolynomial(unsigned m);

  // m outside 2..kMaxDegree gives an empty field (Size() 0).
  explicit BinaryGaloisField(unsigned m);

  uint32_t Polynomial() const { return poly_; }
  uint32_t Alpha() const { return alpha_; }
  uint32_t Size() const { return size_; }
  unsigned Degree() const { return Order(poly_); }
  uint16_t Element(uint32_t i) const { return element_[i]; }
  uint16_t Antilog(uint32_t i) const { return antilog_[i]; }
  uint16_t Log(uint32_t v) const { return log_[v]; }

  // The carry-less product of the low 16 bits of a with b, reduced modulo the primitive polynomial.
  uint32_t Multiply(uint32_t a, uint32_t b) const;
  // alpha^i, for any i (negative i counts back from alpha^0).
  uint32_t AlphaFromIndex(int32_t i) const;
  // The position of v's highest set bit; 0 for 0 and 1.
  static unsigned Order(uint32_t v);

 private:
  uint32_t poly_ = 0;
  uint32_t alpha_ = 2;
  uint32_t size_ = 0;
  uint16_t element_[kMaxSize] = {};
  uint16_t antilog_[kMaxSize] = {};
  uint16_t log_[kMaxSize] = {};
};

// The BB-map table sector code: Reed-Solomon over GF(2^10) (x^10 + x^3 + 1), n = 520, k = 512, t = 4, generator
// (x + alpha^1)..(x + alpha^8). The 512 table bytes are the symbols of x^519..x^8; the parity symbols p0..p7
// (coefficients of x^0..x^7) are packed least significant bit first into 10 bytes, p_j in bits 10j..10j + 9.
class Gf1024RsEcc {
 public:
  static constexpr size_t kMessageBytes = 512;
  static constexpr size_t kParityBytes = 10;

  Gf1024RsEcc();

  uint32_t CodewordLength() const { return n_; }
  uint32_t MessageLength() const { return k_; }
  uint32_t Correctable() const { return t_; }
  // g[0..8], g[i] the coefficient of x^i.
  const uint32_t* Generator() const { return g_; }
  const BinaryGaloisField& Field() const { return field_; }

  // The parity symbols p0..p7 of a 512-byte sector.
  void ParitySymbols(const uint8_t* sector, uint16_t* p) const;
  // The 10 parity bytes of a 512-byte sector.
  void Encode(const uint8_t* sector, uint8_t* parity) const;

 private:
  uint32_t n_ = 520, k_ = 512, t_ = 4;
  uint32_t g_[9] = {};
  BinaryGaloisField field_;
};

}  // namespace codec

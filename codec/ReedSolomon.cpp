// Reed-Solomon encoders over GF(2^9) and GF(2^10).
//
// Both keep the eight remainder symbols in 16-bit lanes of two 64-bit words (the highest-degree symbol in the top
// lane) and take, per message symbol, the feedback's eight products with the generator from one table row.
#include "codec/ReedSolomon.h"

#include "codec/ByteOrder.h"

namespace codec {
namespace {

// Lanes: hi = r7 r6 r5 r4, lo = r3 r2 r1 r0 (r7 in bits 48..63 of hi).
struct Lanes {
  uint64_t hi = 0, lo = 0;
  uint16_t Symbol(unsigned j) const {
    return static_cast<uint16_t>(j >= 4 ? hi >> (16 * (j - 4)) : lo >> (16 * j));
  }
};

struct ProductRow {
  uint64_t hi, lo;
};

ProductRow RowOf(const uint16_t* products) {
  ProductRow row{0, 0};
  for (unsigned j = 0; j < 8; ++j) {
    if (j >= 4)
      row.hi |= uint64_t(products[j]) << (16 * (j - 4));
    else
      row.lo |= uint64_t(products[j]) << (16 * j);
  }
  return row;
}

// One division step by a monic degree-8 generator: feedback f = s + r7, then r = r x + f (g - x^8).
template <uint32_t SymbolMask>
inline void Step(Lanes& r, const ProductRow* rows, uint32_t s) {
  const ProductRow& p = rows[(s ^ static_cast<uint32_t>(r.hi >> 48)) & SymbolMask];
  r.hi = (r.hi << 16 | r.lo >> 48) ^ p.hi;
  r.lo = (r.lo << 16) ^ p.lo;
}

// Writes symbols of `bits` bits each, least significant bit first, from first to last in the given order.
void PackLsbFirst(const uint16_t* symbols, unsigned count, unsigned bits, uint8_t* out, uint8_t flip) {
  uint32_t acc = 0;
  unsigned have = 0, q = 0;
  for (unsigned j = 0; j < count; ++j) {
    acc |= uint32_t(symbols[j]) << have;
    for (have += bits; have >= 8; have -= 8, acc >>= 8) out[q++] = static_cast<uint8_t>(acc ^ flip);
  }
  if (have != 0) out[q] = static_cast<uint8_t>(acc ^ flip);
}

// ---- GF(2^9), the NFC code ----

struct NfcTables {
  uint32_t gf[1024];  // dec2gf, then gf2dec
  uint16_t gen[8];
  uint16_t gen_log[8];
  ProductRow rows[512];
};

uint32_t NfcMul(const uint32_t* gf, uint32_t a, uint32_t b) {
  if (a == 0 || b == 0) return 0;
  return gf[(gf[512 + a] + gf[512 + b]) % 511];
}

bool FillNfcTables(NfcTables& t) {
  uint32_t a = 1;
  for (unsigned i = 0; i < 511; ++i) {
    t.gf[i] = a;
    t.gf[512 + a] = i;
    a <<= 1;
    if (a & 0x200u) a ^= NfcRsEcc::kPrimitive;
  }
  t.gf[511] = 1;
  t.gf[512 + 1] = 511;
  t.gf[512 + 0] = 0;
  // g(x) = (x + alpha^1)..(x + alpha^8), coefficients of x^0..x^8.
  uint32_t g[9] = {1};
  for (unsigned i = 1; i <= 8; ++i) {
    const uint32_t root = t.gf[i];
    for (unsigned j = i; j > 0; --j) g[j] = g[j - 1] ^ NfcMul(t.gf, root, g[j]);
    g[0] = NfcMul(t.gf, root, g[0]);
  }
  for (unsigned j = 0; j < 8; ++j) {
    t.gen[j] = static_cast<uint16_t>(g[j]);
    t.gen_log[j] = static_cast<uint16_t>(t.gf[512 + g[j]]);
  }
  for (uint32_t f = 0; f < 512; ++f) {
    uint16_t p[8];
    for (unsigned j = 0; j < 8; ++j) p[j] = static_cast<uint16_t>(NfcMul(t.gf, f, g[j]));
    t.rows[f] = RowOf(p);
  }
  return true;
}

// Built in place on first use (no large temporaries on the caller's stack).
const NfcTables& Nfc() {
  static NfcTables tables;
  static const bool filled = FillNfcTables(tables);
  (void)filled;
  return tables;
}

// Packs r7, r6, .., r0 as a 72-bit stream, least significant bit first, and complements the 9 bytes.
void calc_spare(const Lanes& r, uint8_t* parity) {
  uint16_t order[8];
  for (unsigned j = 0; j < 8; ++j) order[j] = r.Symbol(7 - j);
  PackLsbFirst(order, 8, 9, parity, 0xFF);
}

uint64_t LoadLE64(const uint8_t* p) { return uint64_t(bytes::LoadLE32(p)) | uint64_t(bytes::LoadLE32(p + 4)) << 32; }

// Calls emit(symbol) for the 462 complemented message symbols.
template <class Emit>
void ForEachNfcSymbol(const uint8_t* m, Emit emit) {
  // 57 groups of 9 bytes = 8 symbols each, then 6 bytes = 5 symbols and the 3-bit one.
  for (unsigned g = 0; g < 57; ++g, m += 9) {
    const uint64_t v = ~LoadLE64(m);
    for (unsigned j = 0; j < 7; ++j) emit(static_cast<uint32_t>(v >> (9 * j)) & 0x1FF);
    emit((static_cast<uint32_t>(v >> 63) | uint32_t(static_cast<uint8_t>(~m[8])) << 1) & 0x1FF);
  }
  const uint64_t v = ~(uint64_t(bytes::LoadLE32(m)) | uint64_t(bytes::LoadLE16(m + 4)) << 32);
  for (unsigned j = 0; j < 5; ++j) emit(static_cast<uint32_t>(v >> (9 * j)) & 0x1FF);
  emit(static_cast<uint32_t>(v >> 45) & 0x7);
}

}  // namespace

const uint32_t* NfcRsEcc::NfcRsGfTable() { return Nfc().gf; }
const uint16_t* NfcRsEcc::Generator() { return Nfc().gen; }
const uint16_t* NfcRsEcc::GeneratorLogs() { return Nfc().gen_log; }

void NfcRsEcc::Encode(const uint8_t* message, uint8_t* parity) {
  const ProductRow* rows = Nfc().rows;
  Lanes r;
  ForEachNfcSymbol(message, [&](uint32_t s) { Step<0x1FF>(r, rows, s); });
  calc_spare(r, parity);
}

void NfcRsEcc::Symbols(const uint8_t* message, uint32_t* symbols) {
  ForEachNfcSymbol(message, [&](uint32_t s) { *symbols++ = s; });
}

void NfcRsEcc::EncodeSymbols(const uint32_t* symbols, size_t count, uint8_t* parity) {
  const ProductRow* rows = Nfc().rows;
  Lanes r;
  for (size_t i = 0; i < count; ++i) Step<0x1FF>(r, rows, symbols[i] & 0x1FF);
  calc_spare(r, parity);
}

int calc_ecc(const uint8_t* sector, uint8_t* spare) {
  NfcRsEcc::Encode(sector, spare + 7);
  return 0;
}

// ---- BinaryGaloisField ----

uint32_t BinaryGaloisField::PrimitivePolynomial(unsigned m) {
  static const uint32_t kPolys[17] = {0,   0,    7,    11,   19,   37,    67,    137,  285,
                                      529, 1033, 2053, 4179, 8219, 17475, 32771, 69643};
  return m < 17 ? kPolys[m] : 0;
}

BinaryGaloisField::BinaryGaloisField(unsigned m) {
  if (m < 2 || m > kMaxDegree) return;
  poly_ = PrimitivePolynomial(m);
  size_ = 1u << m;
  for (uint32_t i = 0; i < size_; ++i) element_[i] = static_cast<uint16_t>(i);
  antilog_[0] = 1;
  for (uint32_t i = 1; i < size_; ++i) antilog_[i] = static_cast<uint16_t>(Multiply(antilog_[i - 1], alpha_));
  for (uint32_t i = 1; i < size_; ++i) log_[antilog_[i]] = static_cast<uint16_t>(i);
  log_[0] = 1;
}

unsigned BinaryGaloisField::Order(uint32_t v) {
  unsigned n = 0;
  while (v >>= 1) ++n;
  return n;
}

uint32_t BinaryGaloisField::Multiply(uint32_t a, uint32_t b) const {
  if (size_ == 0) return 0;
  uint64_t p = 0;
  const uint64_t wide = b;
  for (unsigned i = 0; i < 16; ++i)
    if ((a >> i) & 1u) p ^= wide << i;
  const unsigned degree = Order(poly_);
  for (unsigned i = 47; i >= degree; --i)
    if ((p >> i) & 1u) p ^= uint64_t(poly_) << (i - degree);
  return static_cast<uint32_t>(p);
}

uint32_t BinaryGaloisField::AlphaFromIndex(int32_t i) const {
  if (size_ == 0) return 0;
  const int64_t period = size_ - 1;
  int64_t e = int64_t(i) % period;
  if (e < 0) e += period;
  return antilog_[e];
}

// ---- Gf1024RsEcc ----

namespace {

struct Gf1024Tables {
  ProductRow rows[1024];
};

bool FillGf1024Tables(Gf1024Tables& t, const Gf1024RsEcc& code) {
  const BinaryGaloisField& f = code.Field();
  for (uint32_t v = 0; v < 1024; ++v) {
    uint16_t p[8];
    for (unsigned j = 0; j < 8; ++j) p[j] = static_cast<uint16_t>(f.Multiply(v, code.Generator()[j]));
    t.rows[v] = RowOf(p);
  }
  return true;
}

// Every Gf1024RsEcc has the same field and generator; the first one used fills the table.
const Gf1024Tables& Gf1024(const Gf1024RsEcc& code) {
  static Gf1024Tables tables;
  static const bool filled = FillGf1024Tables(tables, code);
  (void)filled;
  return tables;
}

}  // namespace

Gf1024RsEcc::Gf1024RsEcc() : field_(10) {
  g_[0] = 1;
  for (uint32_t i = 1; i <= 8; ++i) {
    g_[i] = 1;
    const uint32_t root = field_.AlphaFromIndex(static_cast<int32_t>(i));
    for (uint32_t j = i - 1; j >= 1; --j) g_[j] = g_[j] ? field_.Multiply(root, g_[j]) ^ g_[j - 1] : g_[j - 1];
    g_[0] = field_.AlphaFromIndex(static_cast<int32_t>(i * (i + 1) / 2));
  }
}

void Gf1024RsEcc::ParitySymbols(const uint8_t* sector, uint16_t* p) const {
  const ProductRow* rows = Gf1024(*this).rows;
  Lanes r;
  for (size_t i = 0; i < kMessageBytes; ++i) Step<0x3FF>(r, rows, sector[i]);
  for (unsigned j = 0; j < 8; ++j) p[j] = r.Symbol(j);
}

void Gf1024RsEcc::Encode(const uint8_t* sector, uint8_t* parity) const {
  uint16_t p[8];
  ParitySymbols(sector, p);
  PackLsbFirst(p, 8, 10, parity, 0);
}

}  // namespace codec

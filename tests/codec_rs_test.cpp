// Reed-Solomon over GF(2^9) and GF(2^10): the given vectors and tables, a bit-by-bit model of each definition,
// codeword roots, the field class, and libfec.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/ReedSolomon.h"
#include "support/TestBytes.h"

#if defined(LM_HAVE_LIBFEC)
extern "C" {
#include <fec.h>
}
#endif

namespace codec_rs_test {

using kit::Bytes;
using kit::Random;
using codec::BinaryGaloisField;
using codec::Gf1024RsEcc;
using codec::NfcRsEcc;

std::vector<Bytes> Messages(size_t n) {
  return {Bytes(n, 0x00), Bytes(n, 0xFF), Random(n, 1), Random(n, 2), Random(n, 3), Random(n, 4)};
}

// GF(2^m) by shift and reduce, for the models.
uint32_t GfMul(uint32_t a, uint32_t b, uint32_t poly, unsigned m) {
  uint32_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1u) r ^= a;
    a <<= 1;
    if (a >> m) a ^= poly;
  }
  return r;
}
uint32_t GfPow(uint32_t e, uint32_t poly, unsigned m) {
  uint32_t v = 1;
  for (uint32_t i = 0; i < e; ++i) v = GfMul(v, 2, poly, m);
  return v;
}

// Bits of a byte string, least significant bit of byte 0 first.
std::vector<uint8_t> StreamBits(const uint8_t* p, size_t n, bool complement) {
  std::vector<uint8_t> bits;
  for (size_t i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b) bits.push_back(static_cast<uint8_t>(((p[i] >> b) & 1u) ^ complement));
  return bits;
}
uint32_t Take(const std::vector<uint8_t>& bits, size_t from, unsigned count) {
  uint32_t v = 0;
  for (unsigned j = 0; j < count; ++j) v |= uint32_t(bits[from + j]) << j;
  return v;
}
Bytes PackBits(const std::vector<uint32_t>& symbols, unsigned width, bool complement) {
  std::vector<uint8_t> bits;
  for (uint32_t s : symbols)
    for (unsigned j = 0; j < width; ++j) bits.push_back((s >> j) & 1u);
  Bytes out(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) out[i / 8] = static_cast<uint8_t>(out[i / 8] | bits[i] << (i % 8));
  if (complement)
    for (auto& b : out) b = static_cast<uint8_t>(~b);
  return out;
}

// ---- NFC, GF(2^9) ----

constexpr uint32_t kNfcPoly = 0x211;
const uint32_t kNfcGenLogs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
const uint32_t kNfcGenElements[8] = {0x0C5, 0x0A2, 0x17D, 0x003, 0x09E, 0x13A, 0x1AD, 0x1FE};

std::vector<uint32_t> ModelNfcSymbols(const uint8_t* message) {
  const auto bits = StreamBits(message, 519, true);
  std::vector<uint32_t> s;
  for (size_t k = 0; k < 461; ++k) s.push_back(Take(bits, 9 * k, 9));
  s.push_back(Take(bits, 4149, 3));
  return s;
}

// The feedback register of the definition; the stored parity is r7..r0, 9 bits each, complemented.
Bytes ModelNfcParity(const std::vector<uint32_t>& symbols) {
  uint32_t g[8];
  for (int j = 0; j < 8; ++j) g[j] = GfPow(kNfcGenLogs[j], kNfcPoly, 9);
  uint32_t r[8] = {};
  for (uint32_t s : symbols) {
    const uint32_t f = (s & 0x1FF) ^ r[7];
    for (int j = 7; j > 0; --j) r[j] = r[j - 1] ^ GfMul(f, g[j], kNfcPoly, 9);
    r[0] = GfMul(f, g[0], kNfcPoly, 9);
  }
  return PackBits({r[7], r[6], r[5], r[4], r[3], r[2], r[1], r[0]}, 9, true);
}

Bytes NfcParity(const Bytes& m) {
  Bytes p(9);
  NfcRsEcc::Encode(m.data(), p.data());
  return p;
}

Bytes BbtSector(const char* signature) {
  Bytes s(519, 0xFF);
  std::memcpy(s.data() + 512, signature, 4);
  s[516] = 0x01;
  return s;
}

TEST(CodecNfcRs, GivenVectors) {
  struct Case {
    const char* name;
    Bytes message;
    Bytes parity;
  };
  const Case cases[] = {
      {"erased", Bytes(519, 0xFF), Bytes(9, 0xFF)},
      {"blank table, Bbt0", BbtSector("Bbt0"), {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
      {"blank table, 1tbB", BbtSector("1tbB"), {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
      {"zeros", Bytes(519, 0x00), {0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}},
  };
  for (const Case& c : cases) EXPECT_EQ(NfcParity(c.message), c.parity) << c.name;
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(NfcRsEcc::GeneratorLogs()[j], kNfcGenLogs[j]) << j;
    EXPECT_EQ(NfcRsEcc::Generator()[j], kNfcGenElements[j]) << j;
  }
}

TEST(CodecNfcRs, FieldTablesMarkZeroAndOne) {
  const uint32_t* dec2gf = NfcRsEcc::dec2gf();
  const uint32_t* gf2dec = NfcRsEcc::gf2dec();
  EXPECT_EQ(NfcRsEcc::NfcRsGfTable() + 512, gf2dec);
  for (uint32_t i = 0; i < 511; ++i) ASSERT_EQ(dec2gf[i], GfPow(i, kNfcPoly, 9)) << i;
  EXPECT_EQ(dec2gf[511], 1u);
  EXPECT_EQ(gf2dec[0], 0u);
  EXPECT_EQ(gf2dec[1], 511u);
  for (uint32_t i = 1; i < 511; ++i) ASSERT_EQ(gf2dec[dec2gf[i]], i) << i;
}

TEST(CodecNfcRs, EncoderMatchesTheBitByBitModel) {
  for (const Bytes& m : Messages(519)) EXPECT_EQ(NfcParity(m), ModelNfcParity(ModelNfcSymbols(m.data())));
  for (const Bytes& m : Messages(519)) {
    uint32_t symbols[NfcRsEcc::kSymbols];
    NfcRsEcc::Symbols(m.data(), symbols);
    EXPECT_EQ(std::vector<uint32_t>(symbols, symbols + NfcRsEcc::kSymbols), ModelNfcSymbols(m.data()));
    Bytes p(9);
    NfcRsEcc::EncodeSymbols(symbols, NfcRsEcc::kSymbols, p.data());
    EXPECT_EQ(p, NfcParity(m));
  }
  // Feedback 1 (log 511), zero feedback between, and symbols wider than 9 bits taken modulo 2^9.
  const std::vector<std::vector<uint32_t>> crafted = {{1}, {1, 0, 0, 1}, {0, 0, 0}, {0x1FF, 1, 0x100}};
  for (const auto& s : crafted) {
    Bytes p(9);
    NfcRsEcc::EncodeSymbols(s.data(), s.size(), p.data());
    EXPECT_EQ(p, ModelNfcParity(s));
  }
  const uint32_t wide[2] = {0x201, 0xFFFFFE05};
  const std::vector<uint32_t> narrow = {0x001, 0x005};
  Bytes p(9);
  NfcRsEcc::EncodeSymbols(wide, 2, p.data());
  EXPECT_EQ(p, ModelNfcParity(narrow));
}

TEST(CodecNfcRs, BothEntryFormsIgnoreWhatTheParityBytesHeld) {
  for (const Bytes& m : Messages(519)) {
    Bytes sector = m;
    const Bytes tail = Random(9, 77);
    sector.insert(sector.end(), tail.begin(), tail.end());  // old parity bytes 519..527
    Bytes spare(16);
    for (int i = 0; i < 16; ++i) spare[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(codec::calc_ecc(sector.data(), spare.data()), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(spare[i], 0xA0 + i) << "spare byte " << i << " is left alone";
    EXPECT_EQ(Bytes(spare.begin() + 7, spare.end()), NfcParity(m));
  }
}

// The stored sector as a codeword of symbols, highest degree first, at alpha^i.
uint32_t EvaluateSymbols(const std::vector<uint32_t>& high_first, uint32_t beta, uint32_t poly, unsigned m) {
  uint32_t acc = 0;
  for (uint32_t s : high_first) acc = GfMul(acc, beta, poly, m) ^ s;
  return acc;
}

TEST(CodecNfcRs, SectorsAreCodewordsWithRootsAlpha1To8) {
  for (const Bytes& m : Messages(519)) {
    Bytes sector = m;
    sector.resize(528);
    NfcRsEcc::Encode(m.data(), sector.data() + 519);
    const auto bits = StreamBits(sector.data(), 528, true);
    std::vector<uint32_t> word = ModelNfcSymbols(sector.data());
    for (size_t j = 0; j < 8; ++j) word.push_back(Take(bits, 4152 + 9 * j, 9));
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(EvaluateSymbols(word, GfPow(i, kNfcPoly, 9), kNfcPoly, 9), 0u) << i;
  }
}

TEST(CodecNfcRs, AgreesWithLibfec) {
#if defined(LM_HAVE_LIBFEC)
  // Symbol size 9, polynomial 0x211, first root alpha^1, primitive element alpha, 8 roots, shortened to 470.
  void* rs = init_rs_int(9, 0x211, 1, 1, 8, 511 - 8 - 462);
  ASSERT_NE(rs, nullptr);
  for (const Bytes& m : Messages(519)) {
    std::vector<uint32_t> symbols = ModelNfcSymbols(m.data());
    std::vector<unsigned int> data(symbols.begin(), symbols.end()), parity(8);
    encode_rs_int(rs, data.data(), parity.data());  // parity[0] is the highest-degree remainder symbol
    EXPECT_EQ(NfcParity(m), PackBits(std::vector<uint32_t>(parity.begin(), parity.end()), 9, true));
  }
  free_rs_int(rs);
#else
  GTEST_SKIP() << "libfec is not available in this configuration: Reed-Solomon cross-check skipped";
#endif
}

// ---- GF(2^10), the BB-map table code ----

constexpr uint32_t kPoly1024 = 1033;
const uint32_t kGf1024Gen[9] = {836, 587, 58, 928, 663, 323, 51, 510, 1};

// The long division of the definition: byte i is the coefficient of x^(519 - i).
std::vector<uint32_t> ModelGf1024Symbols(const Bytes& m) {
  std::vector<uint32_t> c(520, 0);
  for (size_t i = 0; i < 512; ++i) c[519 - i] = m[i];
  for (size_t r = 519; r >= 8; --r) {
    const uint32_t f = c[r];
    if (f)
      for (size_t j = 1; j <= 8; ++j) c[r - j] ^= GfMul(f, kGf1024Gen[8 - j], kPoly1024, 10);
    c[r] = 0;
  }
  return std::vector<uint32_t>(c.begin(), c.begin() + 8);  // p0..p7
}

Bytes Gf1024Parity(const Gf1024RsEcc& rs, const Bytes& m) {
  Bytes p(10);
  rs.Encode(m.data(), p.data());
  return p;
}

TEST(CodecGf1024Rs, GivenVectors) {
  Gf1024RsEcc rs;
  EXPECT_EQ(std::vector<uint32_t>(rs.Generator(), rs.Generator() + 9), std::vector<uint32_t>(kGf1024Gen, kGf1024Gen + 9));
  EXPECT_EQ(rs.CodewordLength(), 520u);
  EXPECT_EQ(rs.MessageLength(), 512u);
  EXPECT_EQ(rs.Correctable(), 4u);
  Bytes block5 = Bytes(512, 0xFF);
  block5[1] = 0xF3;
  struct Case {
    const char* name;
    Bytes sector;
    Bytes parity;
  };
  const Case cases[] = {
      {"all 0xFF", Bytes(512, 0xFF), {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}},
      {"all zero", Bytes(512, 0x00), Bytes(10, 0x00)},
      {"block 5 bad", block5, {0x5B, 0x02, 0x1C, 0x80, 0x15, 0xC9, 0x49, 0xBE, 0xE9, 0x63}},
  };
  for (const Case& c : cases) EXPECT_EQ(Gf1024Parity(rs, c.sector), c.parity) << c.name;
}

TEST(CodecGf1024Rs, EncoderMatchesTheLongDivisionAndHasRootsAlpha1To8) {
  Gf1024RsEcc rs;
  for (const Bytes& m : Messages(512)) {
    uint16_t p[8];
    rs.ParitySymbols(m.data(), p);
    const auto model = ModelGf1024Symbols(m);
    EXPECT_EQ(std::vector<uint32_t>(p, p + 8), model);
    EXPECT_EQ(Gf1024Parity(rs, m), PackBits(model, 10, false));
    std::vector<uint32_t> word(m.begin(), m.end());
    for (int j = 7; j >= 0; --j) word.push_back(p[j]);
    for (uint32_t i = 1; i <= 8; ++i)
      EXPECT_EQ(EvaluateSymbols(word, GfPow(i, kPoly1024, 10), kPoly1024, 10), 0u) << i;
  }
}

TEST(CodecGf1024Rs, AgreesWithLibfec) {
#if defined(LM_HAVE_LIBFEC)
  // Symbol size 10, polynomial 0x409, first root alpha^1, 8 roots, shortened to 520.
  void* rs_fec = init_rs_int(10, 0x409, 1, 1, 8, 1023 - 8 - 512);
  ASSERT_NE(rs_fec, nullptr);
  Gf1024RsEcc rs;
  for (const Bytes& m : Messages(512)) {
    std::vector<unsigned int> data(m.begin(), m.end()), parity(8);
    encode_rs_int(rs_fec, data.data(), parity.data());
    std::vector<uint32_t> low_first(8);
    for (int j = 0; j < 8; ++j) low_first[j] = parity[7 - j];
    EXPECT_EQ(Gf1024Parity(rs, m), PackBits(low_first, 10, false));
  }
  free_rs_int(rs_fec);
#else
  GTEST_SKIP() << "libfec is not available in this configuration: Reed-Solomon cross-check skipped";
#endif
}

TEST(CodecGaloisField, TablesAndOperationsForEveryDegree) {
  const uint32_t polys[17] = {0, 0, 7, 11, 19, 37, 67, 137, 285, 529, 1033, 2053, 4179, 8219, 17475, 32771, 69643};
  for (unsigned m = 0; m <= 17; ++m) EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(m), m < 17 ? polys[m] : 0u);
  // Every listed polynomial is primitive: x has order 2^m - 1.
  for (unsigned m = 2; m <= 16; ++m) {
    uint32_t v = 2, order = 1;
    for (; v != 1; ++order) v = GfMul(v, 2, polys[m], m);
    EXPECT_EQ(order, (1u << m) - 1) << m;
  }
  std::mt19937 rng(9);
  for (unsigned m = 2; m <= BinaryGaloisField::kMaxDegree; ++m) {
    SCOPED_TRACE(m);
    const auto f = std::make_unique<BinaryGaloisField>(m);
    const uint32_t size = 1u << m;
    ASSERT_EQ(f->Size(), size);
    EXPECT_EQ(f->Polynomial(), polys[m]);
    EXPECT_EQ(f->Alpha(), 2u);
    EXPECT_EQ(f->Degree(), m);
    EXPECT_EQ(f->Antilog(0), 1u);
    EXPECT_EQ(f->Antilog(size - 1), 1u);
    EXPECT_EQ(f->Log(0), 1u);
    EXPECT_EQ(f->Log(1), size - 1);
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(f->Element(i), i);
    for (uint32_t i = 1; i < size; ++i) {
      ASSERT_EQ(f->Antilog(i), GfPow(i, polys[m], m));
      ASSERT_EQ(f->Log(f->Antilog(i)), i);
    }
    for (int k = 0; k < 200; ++k) {
      const uint32_t a = rng() % size, b = rng() % size;
      ASSERT_EQ(f->Multiply(a, b), GfMul(a, b, polys[m], m));
    }
    EXPECT_EQ(f->AlphaFromIndex(static_cast<int32_t>(size - 1)), 1u);
    EXPECT_EQ(f->AlphaFromIndex(static_cast<int32_t>(size + 2)), f->Antilog(3));
    EXPECT_EQ(f->AlphaFromIndex(-1), f->Antilog(size - 2));
    EXPECT_EQ(f->AlphaFromIndex(-int32_t(size)), f->Antilog(size - 2));
    EXPECT_EQ(BinaryGaloisField(*f).Antilog(5), f->Antilog(5));
  }
  const BinaryGaloisField f10(10);
  EXPECT_EQ(f10.Multiply(0x10002, 3), f10.Multiply(2, 3)) << "only the low 16 bits of a count";
  EXPECT_EQ(f10.Multiply(0x3FF, 0x3FF), GfMul(0x3FF, 0x3FF, 1033, 10));
  for (unsigned m : {0u, 1u, 11u, 16u}) EXPECT_EQ(BinaryGaloisField(m).Size(), 0u) << m;
  EXPECT_EQ(BinaryGaloisField::Order(0), 0u);
  EXPECT_EQ(BinaryGaloisField::Order(1), 0u);
  EXPECT_EQ(BinaryGaloisField::Order(2), 1u);
  EXPECT_EQ(BinaryGaloisField::Order(1033), 10u);
  EXPECT_EQ(BinaryGaloisField::Order(0x80000000u), 31u);
}

}  // namespace codec_rs_test

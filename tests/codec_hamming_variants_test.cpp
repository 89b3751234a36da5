// Hamming-style spare codes (i.MX, DPS, Voicemate2, Lexmark, MTK): the given vectors, a bit-by-bit model of each
// layout, single-bit flips that spell the flipped bit's position, the wide parities, the MTK spare writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec/ByteOrder.h"
#include "codec/HammingVariants.h"
#include "codec/MtkSpareEcc.h"
#include "codec/NandHammingEcc.h"
#include "support/TestBytes.h"

namespace codec_hamming_variants_test {

using kit::Bytes;
using kit::Random;
using kit::WithByte;

// A layout: for each address bit (unit index 'i' or bit position in the unit 'p'), the code bit that holds the
// parity of the data bits whose address bit is 0 and the one for address bit 1; the code is then XORed with flip.
struct PairSel {
  char kind;
  unsigned bit, zero, one;
};
struct Layout {
  const char* name;
  unsigned unit_bits;  // 8 bytes, 16 little-endian words
  std::vector<PairSel> pairs;
  uint32_t flip;
  uint32_t (*code)(const Bytes&);
};

// count address bits from first_bit; their "0" parities in code bits zero, zero + stride, ..., their "1" parities
// from one on.
std::vector<PairSel> Pairs(char kind, unsigned first_bit, unsigned count, unsigned zero, unsigned one,
                           unsigned stride) {
  std::vector<PairSel> p;
  for (unsigned k = 0; k < count; ++k) p.push_back({kind, first_bit + k, zero + stride * k, one + stride * k});
  return p;
}
// The usual interleaving: the pair of address bit first_bit + k in code bits at + 2k and at + 2k + 1.
std::vector<PairSel> Interleaved(char kind, unsigned first_bit, unsigned count, unsigned at) {
  return Pairs(kind, first_bit, count, at, at + 1, 2);
}
std::vector<PairSel> Join(std::initializer_list<std::vector<PairSel>> parts) {
  std::vector<PairSel> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

uint32_t Model(const Layout& l, const Bytes& data) {
  uint32_t v = 0;
  const size_t units = data.size() * 8 / l.unit_bits;
  for (size_t u = 0; u < units; ++u) {
    const uint32_t value = l.unit_bits == 8 ? data[u] : bytes::LoadLE16(&data[2 * u]);
    for (unsigned b = 0; b < l.unit_bits; ++b) {
      if (!((value >> b) & 1u)) continue;
      for (const PairSel& s : l.pairs) {
        const unsigned address = s.kind == 'i' ? ((u >> s.bit) & 1u) : ((b >> s.bit) & 1u);
        v ^= 1u << (address ? s.one : s.zero);
      }
    }
  }
  return v ^ l.flip;
}

uint32_t Ecc512(const Bytes& d) { return codec::make_ecc_512byte(d.data()); }
uint32_t Ecc256Word(const Bytes& d) { return codec::make_ecc_256word(d.data()); }
uint32_t Ecc3(const Bytes& d) { return codec::make_ecc_3byte(d.data()); }
uint32_t Tools(const Bytes& d) { return codec::tools_calculate_ecc(d.data(), static_cast<uint8_t>(d.size())); }
uint32_t Lexmark(const Bytes& d) {
  uint32_t code = 0;
  uint8_t crc = 0;
  codec::GenerateECCandCRC_512(d.data(), code, crc);
  return code;
}
uint32_t MtkV1(const Bytes& d) {
  uint8_t e[4];
  codec::GetECCVal(d.data(), e);
  return bytes::LoadLE32(e);
}
uint32_t MtkV2Of256(const Bytes& d) {
  uint8_t e[3];
  codec::make_ecc_256_ECC2(e, d.data());
  return uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
}
uint32_t MtkV2Of8(const Bytes& d) {
  uint8_t e[2];
  codec::make_ecc_8_ECC2(e, d.data());
  return bytes::LoadBE16(e);
}

// Each layout as its definition states it.
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"make_ecc_512byte", 8, Join({Interleaved('i', 1, 8, 0), Interleaved('p', 0, 3, 16), Interleaved('i', 0, 1, 22)}),
       0xFFFFFF, Ecc512},
      {"make_ecc_256word", 16, Join({Interleaved('i', 0, 8, 0), Interleaved('p', 0, 4, 16)}), 0xFFFFFF, Ecc256Word},
      {"make_ecc_3byte", 8, Join({Interleaved('i', 1, 1, 0), Interleaved('p', 0, 3, 2), Interleaved('i', 0, 1, 8)}),
       0x3FF, Ecc3},
      {"tools_calculate_ecc, 128 bytes", 8, Join({Interleaved('i', 0, 7, 0), Interleaved('p', 0, 3, 16)}), 0, Tools},
      {"tools_calculate_ecc, 4 bytes", 8, Join({Interleaved('i', 0, 2, 0), Interleaved('p', 0, 3, 16)}), 0, Tools},
      {"GenerateECCandCRC_512", 8, Join({Pairs('p', 0, 3, 16, 0, 1), Pairs('i', 0, 9, 19, 3, 1)}), 0, Lexmark},
      {"GetECCVal", 8, Join({Pairs('p', 0, 3, 0, 16, 1), Pairs('i', 0, 5, 3, 19, 1), Pairs('i', 5, 4, 8, 24, 1)}), 0,
       MtkV1},
      // Odd side in bits 0..10 (columns 0..2, rows 0..7), even side from bit 12; both complemented.
      {"make_ecc_256_ECC2", 8, Join({Pairs('p', 0, 3, 12, 0, 1), Pairs('i', 0, 8, 15, 3, 1)}), 0x7FF7FF, MtkV2Of256},
      {"make_ecc_8_ECC2", 8, Join({Pairs('p', 0, 3, 8, 0, 1), Pairs('i', 0, 4, 11, 3, 1)}), 0x7F7F, MtkV2Of8},
  };
  return layouts;
}

size_t LengthOf(const Layout& l) {
  const std::string name = l.name;
  if (name == "make_ecc_3byte") return 3;
  if (name == "tools_calculate_ecc, 128 bytes") return 128;
  if (name == "tools_calculate_ecc, 4 bytes") return 4;
  if (name == "make_ecc_256_ECC2") return 256;
  if (name == "make_ecc_8_ECC2") return 8;
  return 512;
}

TEST(CodecHammingVariants, GivenVectors) {
  struct Case {
    const char* name;
    uint32_t (*code)(const Bytes&);
    Bytes data;
    Bytes expected;  // as stored
    Bytes (*stored)(uint32_t);
  };
  auto le3 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; };
  auto le2 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  auto be4 = [](uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  auto le4 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  auto be3 = [](uint32_t v) { return Bytes{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  auto be2 = [](uint32_t v) { return Bytes{uint8_t(v >> 8), uint8_t(v)}; };
  Bytes abc(8, 0);
  abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
  const Case cases[] = {
      {"make_ecc_512byte zeros", Ecc512, Bytes(512, 0), {0xFF, 0xFF, 0xFF}, le3},
      {"make_ecc_512byte 0xFF", Ecc512, Bytes(512, 0xFF), {0xFF, 0xFF, 0xFF}, le3},
      {"make_ecc_512byte byte 0 = 01", Ecc512, WithByte(512, 0, 0x01), {0xAA, 0xAA, 0xAA}, le3},
      {"make_ecc_512byte byte 1 = 01", Ecc512, WithByte(512, 1, 0x01), {0xAA, 0xAA, 0x6A}, le3},
      {"make_ecc_512byte byte 511 = 80", Ecc512, WithByte(512, 511, 0x80), {0x55, 0x55, 0x55}, le3},
      {"make_ecc_3byte 00 00 00", Ecc3, Bytes(3, 0), {0xFF, 0x03}, le2},
      {"make_ecc_3byte 01 00 00", Ecc3, Bytes{0x01, 0, 0}, {0xAA, 0x02}, le2},
      {"make_ecc_3byte 00 00 80", Ecc3, Bytes{0, 0, 0x80}, {0x55, 0x02}, le2},
      {"make_ecc_256word zeros", Ecc256Word, Bytes(512, 0), {0xFF, 0xFF, 0xFF}, le3},
      {"make_ecc_256word byte 0 = 01", Ecc256Word, WithByte(512, 0, 0x01), {0xAA, 0xAA, 0xAA}, le3},
      {"make_ecc_256word byte 1 = 80", Ecc256Word, WithByte(512, 1, 0x80), {0xAA, 0xAA, 0x55}, le3},
      {"make_ecc_256word byte 511 = 80", Ecc256Word, WithByte(512, 511, 0x80), {0x55, 0x55, 0x55}, le3},
      {"tools_calculate_ecc 128 x FF", Tools, Bytes(128, 0xFF), {0, 0, 0, 0}, be4},
      {"tools_calculate_ecc 00 A4 00 00", Tools, Bytes{0x00, 0xA4, 0x00, 0x00}, {0x00, 0x15, 0x00, 0x06}, be4},
      {"tools_calculate_ecc 00 86 00 00", Tools, Bytes{0x00, 0x86, 0x00, 0x00}, {0x00, 0x25, 0x00, 0x06}, be4},
      {"GenerateECCandCRC_512 zeros", Lexmark, Bytes(512, 0), {0, 0, 0, 0}, le4},
      {"GetECCVal 0xFF", MtkV1, Bytes(512, 0xFF), {0, 0, 0, 0}, le4},
      {"GetECCVal zeros", MtkV1, Bytes(512, 0), {0, 0, 0, 0}, le4},
      {"GetECCVal byte 0 = 01", MtkV1, WithByte(512, 0, 0x01), {0xFF, 0x0F, 0x00, 0x00}, le4},
      {"GetECCVal byte 511 = 80", MtkV1, WithByte(512, 511, 0x80), {0x00, 0x00, 0xFF, 0x0F}, le4},
      {"make_ecc_256_ECC2 0xFF", MtkV2Of256, Bytes(256, 0xFF), {0x7F, 0xF7, 0xFF}, be3},
      {"make_ecc_256_ECC2 zeros", MtkV2Of256, Bytes(256, 0), {0x7F, 0xF7, 0xFF}, be3},
      {"make_ecc_256_ECC2 byte 0 = 01", MtkV2Of256, WithByte(256, 0, 0x01), {0x00, 0x07, 0xFF}, be3},
      {"make_ecc_256_ECC2 byte 255 = 80", MtkV2Of256, WithByte(256, 255, 0x80), {0x7F, 0xF0, 0x00}, be3},
      {"make_ecc_8_ECC2 0xFF", MtkV2Of8, Bytes(8, 0xFF), {0x7F, 0x7F}, be2},
      {"make_ecc_8_ECC2 zeros", MtkV2Of8, Bytes(8, 0), {0x7F, 0x7F}, be2},
      {"make_ecc_8_ECC2 byte 0 = 01", MtkV2Of8, WithByte(8, 0, 0x01), {0x00, 0x7F}, be2},
      {"make_ecc_8_ECC2 abc", MtkV2Of8, abc, {0x74, 0x74}, be2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored(c.code(c.data)), c.expected) << c.name;

  uint32_t code = 1;
  uint8_t crc = 0;
  codec::GenerateECCandCRC_512(Bytes(512, 0).data(), code, crc);
  EXPECT_EQ(crc, 0x68);
}

TEST(CodecHammingVariants, LayoutsMatchTheBitByBitModel) {
  for (const Layout& l : Layouts()) {
    const size_t n = LengthOf(l);
    for (const Bytes& d : {Bytes(n, 0x00), Bytes(n, 0xFF), Random(n, 1), Random(n, 2), Random(n, 3), Random(n, 4)})
      EXPECT_EQ(l.code(d), Model(l, d)) << l.name;
  }
}

TEST(CodecHammingVariants, AFlippedBitChangesExactlyTheBitsThatSpellItsPosition) {
  std::mt19937 rng(21);
  for (const Layout& l : Layouts()) {
    const size_t n = LengthOf(l);
    const Bytes base = Random(n, 99);
    const uint32_t before = l.code(base);
    for (int trial = 0; trial < 64; ++trial) {
      const size_t byte = rng() % n;
      const unsigned bit = rng() % 8;
      Bytes d = base;
      d[byte] = static_cast<uint8_t>(d[byte] ^ (1u << bit));
      const uint32_t diff = before ^ l.code(d);
      // Unit index and position of the flipped bit in the layout's units.
      const size_t unit = l.unit_bits == 8 ? byte : byte / 2;
      const unsigned pos = l.unit_bits == 8 ? bit : bit + 8 * (byte % 2);
      uint32_t expected = 0;
      for (const PairSel& s : l.pairs) {
        const unsigned address = s.kind == 'i' ? ((unit >> s.bit) & 1u) : ((pos >> s.bit) & 1u);
        const bool zero = (diff >> s.zero) & 1u, one = (diff >> s.one) & 1u;
        EXPECT_NE(zero, one) << l.name << ": exactly one bit of each pair";
        EXPECT_EQ(one, address == 1) << l.name << ": the pair spells address bit " << s.kind << s.bit;
        expected |= 1u << (address ? s.one : s.zero);
      }
      EXPECT_EQ(diff, expected) << l.name << ": no other bit changes";
    }
  }
}

TEST(CodecHammingVariants, ParityCorePacksAsTheBitByBitModel) {
  for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(8), size_t(9), size_t(128), size_t(255),
                   size_t(256), size_t(512), size_t(515), size_t(2048)})
    for (uint32_t seed : {1u, 2u}) {
      const Bytes d = Random(n, seed + uint32_t(n));
      unsigned index_bits = 0;
      while ((size_t(1) << index_bits) < n) ++index_bits;
      // Every parity in the common packing: the index pairs, then the column pairs.
      const Layout all{"all parities", 8,
                       Join({Interleaved('i', 0, index_bits, 0), Interleaved('p', 0, 3, 2 * index_bits)}), 0, nullptr};
      const hamming::Parities p = hamming::Compute(d.data(), n);
      EXPECT_EQ(hamming::Code(p), Model(all, d)) << n;
      EXPECT_EQ(p.index_bits, index_bits) << n;
      EXPECT_EQ(p.unit_bits, 3u) << n;
      EXPECT_EQ(p.total, ((p.column0 ^ p.column1) & 1u) != 0) << n;
    }
}

TEST(CodecHammingVariants, WordFormsAndSmallHelpers) {
  for (uint32_t seed : {5u, 6u}) {
    const Bytes d = Random(512, seed);
    uint16_t words[256];
    for (int m = 0; m < 256; ++m) words[m] = bytes::LoadLE16(&d[2 * m]);
    EXPECT_EQ(codec::make_ecc_256word(words), codec::make_ecc_256word(d.data()));
  }
  const uint8_t values[] = {0x00, 0x01, 0x80, 0xA5, 0xFF, 0x7E};
  for (uint8_t b : values) {
    uint32_t out[9];
    codec::parity_code(b, out);
    unsigned ones = 0;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(out[i], (b >> i) & 1u);
      ones += out[i];
    }
    EXPECT_EQ(out[8], ones % 2) << int(b);
  }
  for (unsigned v = 0; v < 256; ++v) {
    unsigned ones = 0;
    for (unsigned x = v; x; x >>= 1) ones += x & 1u;
    EXPECT_EQ(codec::XORTable[v], ones % 2) << v;
  }
  uint8_t le[3];
  codec::StoreLE24(le, 0xABCDEF);
  EXPECT_EQ(Bytes(le, le + 3), (Bytes{0xEF, 0xCD, 0xAB}));
}

// ---- MTK spare writers ----

Bytes V1Code(const uint8_t* sector) {
  Bytes e(4);
  codec::GetECCVal(sector, e.data());
  return e;
}
Bytes V2Code256(const uint8_t* data) {
  Bytes e(3);
  codec::make_ecc_256_ECC2(e.data(), data);
  return e;
}
Bytes V2Code8(const uint8_t* data) {
  Bytes e(2);
  codec::make_ecc_8_ECC2(e.data(), data);
  return e;
}
Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// Compares a written spare with the original except where the expected bytes go.
void ExpectSpare(const Bytes& before, const Bytes& after, const std::vector<std::pair<size_t, Bytes>>& writes) {
  Bytes expected = before;
  for (const auto& w : writes) std::memcpy(expected.data() + w.first, w.second.data(), w.second.size());
  ASSERT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], expected[i]) << "spare byte " << i;
}

uint16_t Sum(const Bytes& spare) {
  uint32_t s = 0;
  for (size_t i = 0; i + 2 < spare.size(); i += 2) s += spare[i] | spare[i + 1] << 8;
  return static_cast<uint16_t>(s);
}

TEST(CodecMtkSpare, Version1Layouts) {
  const Bytes main = Random(2048, 8);
  const codec::MtkPageGeometry large{2048, 64}, small{512, 16};
  {
    SCOPED_TRACE("large, ordinary");
    const Bytes before = Random(64, 1);
    Bytes s = before;
    ASSERT_TRUE(codec::SetSpareAreaValues(large, main.data(), s.data(), false, 7));
    std::vector<std::pair<size_t, Bytes>> w;
    for (int i = 0; i < 4; ++i) w.push_back({44 + 4 * i, V1Code(&main[512 * i])});
    Bytes with_codes = before;
    for (auto& p : w) std::memcpy(with_codes.data() + p.first, p.second.data(), 4);
    const uint16_t sum = Sum(with_codes);  // the codes and spare bytes 60..61 count
    w.push_back({62, Bytes{uint8_t(sum), uint8_t(sum >> 8)}});
    ExpectSpare(before, s, w);
    EXPECT_EQ(codec::SpareWordSum(with_codes.data(), 64), sum);
  }
  {
    SCOPED_TRACE("large, pattern");
    const Bytes before = Random(64, 2);
    Bytes s = before;
    ASSERT_TRUE(codec::SetSpareAreaValues(large, main.data(), s.data(), true, 0x12345678));
    ExpectSpare(before, s, {{4, {0x78, 0x56, 0x34, 0x12}}, {8, V1Code(&main[0])}, {24, V1Code(&main[512])}});
  }
  {
    SCOPED_TRACE("small, ordinary");
    const Bytes before = Random(16, 3);
    Bytes s = before;
    ASSERT_TRUE(codec::SetSpareAreaValues(small, main.data(), s.data(), false, 0));
    Bytes with_code = before;
    const Bytes code = V1Code(main.data());
    std::memcpy(with_code.data() + 8, code.data(), 4);
    const uint16_t sum = Sum(with_code);
    ExpectSpare(before, s, {{8, code}, {14, Bytes{uint8_t(sum), uint8_t(sum >> 8)}}});
  }
  {
    SCOPED_TRACE("small, pattern");
    const Bytes before = Random(16, 4);
    Bytes s = before;
    ASSERT_TRUE(codec::SetSpareAreaValues(small, main.data(), s.data(), true, -2));
    ExpectSpare(before, s, {{0, V1Code(main.data())}, {12, {0xFE, 0xFF, 0xFF, 0xFF}}});
  }
}

TEST(CodecMtkSpare, Version2Layouts) {
  const Bytes main = Random(2048, 9);
  const codec::MtkPageGeometry large{2048, 64}, small{512, 16};
  for (bool pattern : {false, true}) {
    SCOPED_TRACE(pattern ? "large, pattern" : "large, ordinary");
    const Bytes before = Random(64, pattern ? 5 : 6);
    Bytes s = before;
    ASSERT_TRUE(codec::SetSpareAreaValues_Ver2(large, main.data(), s.data(), pattern, 123));
    std::vector<std::pair<size_t, Bytes>> w;
    for (int i = 0; i < (pattern ? 2 : 4); ++i) {
      w.push_back({16 * i + 8, V2Code256(&main[512 * i])});
      w.push_back({16 * i + 11, V2Code256(&main[512 * i + 256])});
      if (pattern) w.push_back({16 * i + 14, V2Code8(&before[16 * i])});  // spare bytes s..s+7 as they stand
    }
    ExpectSpare(before, s, w);
  }
  const Bytes before = Random(16, 7);
  Bytes s = before;
  ASSERT_TRUE(codec::SetSpareAreaValues_Ver2(small, main.data(), s.data(), true, 0));
  ExpectSpare(before, s, {{8, V2Code256(&main[0])}, {11, V2Code256(&main[256])}, {14, V2Code8(&before[0])}});
}

TEST(CodecMtkSpare, ASpareTooSmallForItsLayoutIsNotWritten) {
  const Bytes main = Random(2048, 10);
  const codec::MtkPageGeometry bad[] = {{2048, 32}, {2048, 63}, {512, 8}, {512, 15}, {1024, 0}};
  for (const auto& g : bad)
    for (bool pattern : {false, true}) {
      Bytes s(64, 0xA5);
      EXPECT_FALSE(codec::SetSpareAreaValues(g, main.data(), s.data(), pattern, 1));
      EXPECT_FALSE(codec::SetSpareAreaValues_Ver2(g, main.data(), s.data(), pattern, 1));
      EXPECT_EQ(s, Bytes(64, 0xA5)) << g.main_words << " + " << g.spare_bytes;
    }
  // A larger spare puts the sum into its own last two bytes.
  Bytes s(128, 0x11);
  ASSERT_TRUE(codec::SetSpareAreaValues({2048, 128}, main.data(), s.data(), false, 0));
  EXPECT_EQ(bytes::LoadLE16(&s[126]), Sum(s));
  EXPECT_EQ(Slice(s, 62, 2), (Bytes{0x11, 0x11}));
}

}  // namespace codec_hamming_variants_test

// Hamming helpers: the given vectors, a bit-by-bit model of the definition, single-bit flips, the 16-bit splits.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/NandHammingEcc.h"
#include "support/TestBytes.h"

namespace hamming_test {

using kit::Random;
using Code3 = std::array<uint8_t, 3>;

// Where each code bit takes its parity from: the address bit (byte index i0..i8 or bit position j0..j2) and the
// value it must have, for code bits 0..7 of each code byte.
struct Sel {
  char kind;  // 'i' byte index, 'j' bit position
  int bit;
  int value;
};
constexpr Sel kEccGen3Layout[3][8] = {
    {{'i', 0, 0}, {'i', 0, 1}, {'i', 1, 0}, {'i', 1, 1}, {'i', 2, 0}, {'i', 2, 1}, {'i', 3, 0}, {'i', 3, 1}},
    {{'i', 4, 0}, {'i', 4, 1}, {'i', 5, 0}, {'i', 5, 1}, {'i', 6, 0}, {'i', 6, 1}, {'i', 7, 0}, {'i', 7, 1}},
    {{'i', 8, 0}, {'i', 8, 1}, {'j', 0, 0}, {'j', 0, 1}, {'j', 1, 0}, {'j', 1, 1}, {'j', 2, 0}, {'j', 2, 1}},
};
constexpr Sel kMakeEcc512Byte0[8] = {{'i', 0, 1}, {'i', 0, 0}, {'i', 1, 1}, {'i', 1, 0},
                                     {'i', 2, 0}, {'i', 2, 1}, {'i', 3, 0}, {'i', 3, 1}};

uint8_t ModelByte(const std::vector<uint8_t>& data, const Sel* sel) {
  uint8_t out = 0;
  for (int t = 0; t < 8; ++t) {
    unsigned parity = 0;
    for (size_t i = 0; i < data.size(); ++i)
      for (int j = 0; j < 8; ++j) {
        const unsigned address = sel[t].kind == 'i' ? unsigned(i) : unsigned(j);
        if (((address >> sel[t].bit) & 1u) == unsigned(sel[t].value)) parity ^= (data[i] >> j) & 1u;
      }
    out = static_cast<uint8_t>(out | parity << t);
  }
  return out;
}

Code3 ModelEccGen3(const std::vector<uint8_t>& data, bool inv) {
  Code3 c{ModelByte(data, kEccGen3Layout[0]), ModelByte(data, kEccGen3Layout[1]), ModelByte(data, kEccGen3Layout[2])};
  if (inv)
    for (auto& b : c) b = static_cast<uint8_t>(~b);
  return c;
}

Code3 EccGen3Of(const std::vector<uint8_t>& data, bool inv) {
  EccGen3(data.data(), inv);
  return Code3{ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Code3 MakeEcc512Of(const std::vector<uint8_t>& data) {
  make_ecc_512(data.data());
  return Code3{ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

std::vector<uint8_t> Sector(uint8_t fill) { return std::vector<uint8_t>(512, fill); }

TEST(Hamming, GivenVectors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    Code3 plain, inverted, make512;
  };
  std::vector<uint8_t> first_bit = Sector(0), last_bit = Sector(0);
  first_bit[0] = 0x01;
  last_bit[511] = 0x80;
  const Case cases[] = {
      {"zeros", Sector(0x00), {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}},
      {"ones", Sector(0xFF), {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}},
      {"bit 0 of byte 0", first_bit, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x5A, 0x55, 0x55}},
      {"bit 7 of byte 511", last_bit, {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55}, {0xA5, 0xAA, 0xAA}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EccGen3Of(c.data, false), c.plain) << c.name;
    EXPECT_EQ(EccGen3Of(c.data, true), c.inverted) << c.name;
    EXPECT_EQ(MakeEcc512Of(c.data), c.make512) << c.name;
    uint8_t s[3];
    EccGen_S(c.data.data(), s);
    EXPECT_EQ((Code3{s[0], s[1], s[2]}), c.inverted) << c.name;
  }
}

TEST(Hamming, AgreesWithTheBitByBitModel) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::vector<uint8_t> data = Random(512, seed);
    if (seed == 6) data.assign(512, 0x5A);
    EXPECT_EQ(EccGen3Of(data, false), ModelEccGen3(data, false)) << seed;
    EXPECT_EQ(EccGen3Of(data, true), ModelEccGen3(data, true)) << seed;
    Code3 make{ModelByte(data, kMakeEcc512Byte0), ModelByte(data, kEccGen3Layout[1]),
               ModelByte(data, kEccGen3Layout[2])};
    EXPECT_EQ(MakeEcc512Of(data), make) << seed;
  }
}

TEST(Hamming, ASingleFlippedBitSpellsItsPosition) {
  const std::vector<uint8_t> clean = Random(512, 99);
  EccGen3(clean.data(), false);
  const uint32_t c = ecc_gen[0] | ecc_gen[1] << 8 | uint32_t(ecc_gen[2]) << 16;
  for (unsigned i = 0; i < 512; ++i)
    for (unsigned j = 0; j < 8; ++j) {
      std::vector<uint8_t> dirty = clean;
      dirty[i] = static_cast<uint8_t>(dirty[i] ^ (1u << j));
      EccGen3(dirty.data(), false);
      const uint32_t x = c ^ (ecc_gen[0] | ecc_gen[1] << 8 | uint32_t(ecc_gen[2]) << 16);
      unsigned byte = 0, bit = 0, count = 0;
      for (unsigned k = 0; k < 12; ++k) {
        const unsigned zero = (x >> (2 * k)) & 1u, one = (x >> (2 * k + 1)) & 1u;
        ASSERT_EQ(zero ^ one, 1u) << "pair " << k << " of byte " << i << " bit " << j;
        count += zero + one;
        if (k < 9)
          byte |= one << k;
        else
          bit |= one << (k - 9);
      }
      ASSERT_EQ(count, 12u);
      ASSERT_EQ(byte, i);
      ASSERT_EQ(bit, j);
    }
}

// The parity core for any unit width against the definition.
template <class Unit>
hamming::Parities ModelParities(const std::vector<Unit>& units, unsigned unit_bits) {
  hamming::Parities p{};
  unsigned index_bits = 0;
  while ((size_t(1) << index_bits) < units.size()) ++index_bits;
  p.index_bits = static_cast<uint8_t>(index_bits);
  p.unit_bits = static_cast<uint8_t>(unit_bits);
  for (size_t i = 0; i < units.size(); ++i)
    for (unsigned j = 0; j < (1u << unit_bits); ++j) {
      const unsigned v = (units[i] >> j) & 1u;
      p.total ^= v != 0;
      for (unsigned x = 0; x < index_bits; ++x) (((i >> x) & 1u) ? p.line1 : p.line0) ^= v << x;
      for (unsigned y = 0; y < unit_bits; ++y) (((j >> y) & 1u) ? p.column1 : p.column0) ^= v << y;
    }
  return p;
}

void ExpectSame(const hamming::Parities& a, const hamming::Parities& b, const char* what) {
  EXPECT_EQ(a.line0, b.line0) << what;
  EXPECT_EQ(a.line1, b.line1) << what;
  EXPECT_EQ(a.column0, b.column0) << what;
  EXPECT_EQ(a.column1, b.column1) << what;
  EXPECT_EQ(a.index_bits, b.index_bits) << what;
  EXPECT_EQ(a.unit_bits, b.unit_bits) << what;
  EXPECT_EQ(a.total, b.total) << what;
}

TEST(Hamming, ParityCoreOfBytesAndWords) {
  // Lengths around the core's 8- and 64-byte steps and their tails.
  for (size_t n : {0, 1, 3, 7, 8, 9, 63, 64, 65, 71, 128, 255, 256, 300, 512, 515, 2048}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = Random(n, static_cast<uint32_t>(n));
    ExpectSame(hamming::Compute(bytes.data(), n), ModelParities(bytes, 3), "bytes");
    std::vector<uint16_t> words(n);
    for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(bytes[i] * 257u ^ (i * 7919u));
    ExpectSame(hamming::Compute(words.data(), n), ModelParities(words, 4), "words");
  }
  // A message at any alignment in memory.
  const std::vector<uint8_t> buffer = Random(512 + 8, 77);
  for (size_t offset = 1; offset < 8; ++offset) {
    const std::vector<uint8_t> bytes(buffer.begin() + offset, buffer.begin() + offset + 512);
    ExpectSame(hamming::Compute(buffer.data() + offset, 512), ModelParities(bytes, 3), "offset");
  }
  // 256 bytes give 22 code bits: 16 line bits, then the 6 column bits.
  std::vector<uint8_t> one(256, 0);
  one[255] = 0x80;
  EXPECT_EQ(hamming::Code(hamming::Compute(one.data(), one.size())), 0x2AAAAAu);
}

// The YAFFS layout of two streams, from its definition.
uint8_t ModelColumn(uint8_t v) {
  auto par = [v](std::initializer_list<int> bits) {
    unsigned p = 0;
    for (int b : bits) p ^= (v >> b) & 1u;
    return p;
  };
  return static_cast<uint8_t>(par({4, 5, 6, 7}) << 7 | par({0, 1, 2, 3}) << 6 | par({2, 3, 6, 7}) << 5 |
                              par({0, 1, 4, 5}) << 4 | par({1, 3, 5, 7}) << 3 | par({0, 2, 4, 6}) << 2 |
                              par({0, 1, 2, 3, 4, 5, 6, 7}));
}

struct YaffsModel {
  uint8_t lp = 0, lpp = 0, cp = 0;
  explicit YaffsModel(const uint8_t* s) {
    for (unsigned i = 0; i < 256; ++i) {
      cp ^= ModelColumn(s[i]);
      unsigned ones = 0;
      for (int b = 0; b < 8; ++b) ones += (s[i] >> b) & 1u;
      if (ones & 1u) {
        lp ^= static_cast<uint8_t>(i);
        lpp ^= static_cast<uint8_t>(~i);
      }
    }
  }
};

TEST(Hamming, YaffsSpareImage) {
  for (uint32_t seed : {3u, 4u, 0u}) {
    std::vector<uint8_t> s0 = Random(256, seed), s1 = Random(256, seed + 100);
    if (seed == 0) s0.assign(256, 0), s1.assign(256, 0), s0[0] = 0x01;
    const YaffsModel m0(s0.data()), m1(s1.data());
    // The pairs of each byte, stream 0 in the upper bit: "name bit" per slot, from bit 7/6 down to 1/0.
    struct F {
      char f;
      int bit;
    };
    const F layout[6][4] = {
        {{'P', 4}, {'P', 3}, {'P', 2}, {'P', 1}}, {{'P', 0}, {'c', 6}, {'c', 4}, {'c', 2}},
        {{'l', 1}, {'l', 0}, {'c', 7}, {'c', 5}}, {{'c', 3}, {'P', 7}, {'P', 6}, {'P', 5}},
        {{'0', 0}, {'0', 0}, {'l', 7}, {'l', 6}}, {{'l', 5}, {'l', 4}, {'l', 3}, {'l', 2}},
    };
    auto bit = [](const YaffsModel& m, const F& f) -> unsigned {
      switch (f.f) {
        case 'l':
          return (m.lp >> f.bit) & 1u;
        case 'P':
          return (m.lpp >> f.bit) & 1u;
        case 'c':
          return (m.cp >> f.bit) & 1u;
      }
      return 0;
    };
    std::vector<uint8_t> want(16, 0xFF);
    for (int b = 0; b < 6; ++b) {
      unsigned v = 0;
      for (int s = 0; s < 4; ++s) v |= bit(m0, layout[b][s]) << (7 - 2 * s) | bit(m1, layout[b][s]) << (6 - 2 * s);
      want[8 + b] = static_cast<uint8_t>(v);
    }
    std::vector<uint8_t> spare(16, 0);
    yaffs_ECCCalculate(s0.data(), s1.data(), spare.data());
    EXPECT_EQ(spare, want) << seed;
  }
  for (unsigned v = 0; v < 256; ++v)
    ASSERT_EQ(hamming::YaffsColumnParity(static_cast<uint8_t>(v)), ModelColumn(static_cast<uint8_t>(v)));
}

TEST(Hamming, StreamSplitTakesWordsLittleEndianFromMemory) {
  std::vector<uint8_t> words(512, 0);
  words[0] = 0x01;  // word 0 = 0x0001
  words[3] = 0x80;  // word 1 = 0x8000
  words[4] = 0xF0;  // word 2 = 0x0FF0 ...
  words[5] = 0x0F;
  std::vector<uint8_t> odd(256), even(256);
  stream_split(words.data(), odd.data(), even.data());
  EXPECT_EQ(odd[0], 0x00);
  EXPECT_EQ(even[0], 0x01);
  EXPECT_EQ(odd[1], 0x80);
  EXPECT_EQ(even[1], 0x00);
  EXPECT_EQ(odd[2], 0x3C);  // 0x0FF0: bits 4-11 set; odd bits 5, 7, 9, 11 -> 2..5
  EXPECT_EQ(even[2], 0x3C);

  const std::vector<uint8_t> random = Random(512, 7);
  stream_split(random.data(), odd.data(), even.data());
  for (unsigned k = 0; k < 256; ++k) {
    const unsigned w = random[2 * k] | random[2 * k + 1] << 8;
    unsigned o = 0, e = 0;
    for (unsigned t = 0; t < 8; ++t) {
      o |= ((w >> (2 * t + 1)) & 1u) << t;
      e |= ((w >> (2 * t)) & 1u) << t;
    }
    ASSERT_EQ(odd[k], o) << k;
    ASSERT_EQ(even[k], e) << k;
  }
  uint8_t spare[16], direct[16];
  EccGen_IMI6B(random.data(), spare);
  yaffs_ECCCalculate(odd.data(), even.data(), direct);
  EXPECT_EQ(std::vector<uint8_t>(spare, spare + 16), std::vector<uint8_t>(direct, direct + 16));
}

}  // namespace hamming_test

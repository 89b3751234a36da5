// The FlashFX and Monahans sector codes: the given vectors, plain bit-by-bit models written from their definitions,
// and single-bit flips.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/FlashFsEcc.h"
#include "support/MonahansTableReader.h"
#include "support/TestBytes.h"

namespace codec_flashfs_ecc_test {

using kit::Bytes;
using kit::Random;
using kit::WithByte;

// NOT P(bj = v) at bits 2j + v, NOT P(ik = v) at bits 6 + 2k + v, from every data bit.
uint32_t DclModel(const Bytes& d) {
  uint32_t parity = 0;
  for (size_t i = 0; i < d.size(); ++i)
    for (unsigned b = 0; b < 8; ++b) {
      if (((d[i] >> b) & 1u) == 0) continue;
      for (unsigned j = 0; j < 3; ++j) parity ^= 1u << (2 * j + ((b >> j) & 1u));
      for (unsigned k = 0; k < 13; ++k) parity ^= 1u << (6 + 2 * k + ((i >> k) & 1u));
    }
  return ~parity;
}

uint64_t MonahansModel(const Bytes& d, unsigned type) { return monahans_read::CodeModel(d.data(), type); }

uint64_t Monahans(const Bytes& d, uint8_t type) {
  uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  codec::ECC_Monahans_6BYTE(d.data(), out, type);
  uint64_t v = 0;
  for (unsigned i = 0; i < 6; ++i) v |= uint64_t(out[i]) << (8 * i);
  return v;
}

TEST(DclEcc, GivenVectorsAndTheModel) {
  EXPECT_EQ(codec::DclEccGenerate(Bytes(512, 0x00).data(), 512), 0xFFFFFFFFu);
  EXPECT_EQ(codec::DclEccGenerate(Bytes(512, 0xFF).data(), 512), 0xFFFFFFFFu);
  EXPECT_EQ(codec::DclEccGenerate(WithByte(512, 77, 0x10).data(), 512), 0xAAA6965Au);
  EXPECT_EQ(codec::DclEccGenerate(nullptr, 0), 0xFFFFFFFFu);
  // Lengths below, at and beyond the 13 index bits, odd lengths and lengths that end inside the 8-byte steps.
  for (size_t n : {1u, 3u, 7u, 9u, 63u, 64u, 65u, 255u, 512u, 513u, 2048u, 8191u, 8192u, 9000u}) {
    const Bytes d = Random(n, static_cast<uint32_t>(n));
    EXPECT_EQ(codec::DclEccGenerate(d.data(), static_cast<uint32_t>(n)), DclModel(d)) << n;
  }
}

TEST(DclEcc, AFlippedBitSpellsItsPosition) {
  const Bytes d = Random(512, 5);
  const uint32_t base = codec::DclEccGenerate(d.data(), 512);
  for (unsigned i : {0u, 1u, 77u, 300u, 511u})
    for (unsigned b = 0; b < 8; ++b) {
      Bytes f = d;
      f[i] ^= static_cast<uint8_t>(1u << b);
      const uint32_t diff = base ^ codec::DclEccGenerate(f.data(), 512);
      unsigned bit = 0, index = 0, changed = 0;
      for (unsigned j = 0; j < 3; ++j) {
        bit |= ((diff >> (2 * j + 1)) & 1u) << j;
        changed += ((diff >> (2 * j)) ^ (diff >> (2 * j + 1))) & 1u;
      }
      for (unsigned k = 0; k < 13; ++k) {
        index |= ((diff >> (7 + 2 * k)) & 1u) << k;
        changed += ((diff >> (6 + 2 * k)) ^ (diff >> (7 + 2 * k))) & 1u;
      }
      EXPECT_EQ(changed, 16u) << "one bit of every pair";
      EXPECT_EQ(bit, b) << i;
      EXPECT_EQ(index, i) << b;
    }
}

TEST(MonahansEcc, GivenVectorsAndTheModel) {
  EXPECT_EQ(Monahans(WithByte(512, 77, 0x10), 1), 0x004145145041u) << "41 50 14 45 41 00";
  for (uint8_t type : {1, 2}) {
    EXPECT_EQ(Monahans(Bytes(512, 0x00), type), 0u);
    EXPECT_EQ(Monahans(Bytes(512, 0xFF), type), 0u);
    for (uint32_t seed : {1u, 2u, 3u}) {
      const Bytes d = Random(512, seed);
      EXPECT_EQ(Monahans(d, type), MonahansModel(d, type)) << int(type) << "/" << seed;
      EXPECT_EQ(Monahans(d, type) >> 44, 0u);
    }
    for (size_t at : {0u, 1u, 77u, 510u, 511u})
      for (unsigned b = 0; b < 8; ++b) {
        const Bytes d = WithByte(512, at, static_cast<uint8_t>(1u << b));
        EXPECT_EQ(Monahans(d, type), MonahansModel(d, type)) << int(type) << " byte " << at << " bit " << b;
      }
  }
  // Type 2 reads each word high byte first: the same sector with its pairs exchanged gives the type-1 code.
  const Bytes d = Random(512, 9);
  Bytes swapped = d;
  for (size_t i = 0; i < 512; i += 2) std::swap(swapped[i], swapped[i + 1]);
  EXPECT_EQ(Monahans(swapped, 2), Monahans(d, 1));
  // Another type writes nothing.
  uint8_t out[6] = {1, 2, 3, 4, 5, 6};
  codec::ECC_Monahans_6BYTE(d.data(), out, 3);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

}  // namespace codec_flashfs_ecc_test

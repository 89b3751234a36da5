// The flash bad-block table: the given table bytes, the pair masks, writing and reading against the definition,
// blocks beyond the table, the signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "codec/FlashBBT.h"
#include "support/TestBytes.h"

namespace codec_flashbbt_test {

using kit::Bytes;
namespace bbt = codec::FlashBBT;

Bytes Table(const std::vector<uint32_t>& bad, size_t bytes = 512) {
  Bytes t(bytes, 0x00);
  bbt::Clear(t.data(), t.size());
  for (uint32_t b : bad) bbt::MarkBad(t.data(), t.size(), b);
  return t;
}

TEST(CodecFlashBbt, GivenVectors) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bad;
    size_t byte;
    uint8_t value;
  };
  const Case cases[] = {
      {"4, 5, 6", {4, 5, 6}, 1, 0xC0},
      {"7", {7}, 1, 0x3F},
      {"3", {3}, 0, 0x3F},
      {"1", {1}, 0, 0xF3},
      {"5, 6, 7 with 4 good", {5, 6, 7}, 1, 0x03},
      {"0", {0}, 0, 0xFC},
      {"5", {5}, 1, 0xF3},
      {"none: byte 25 stays 0xFF", {}, 25, 0xFF},
  };
  for (const Case& c : cases) {
    const Bytes t = Table(c.bad);
    EXPECT_EQ(t[c.byte], c.value) << c.name;
    for (size_t i = 0; i < t.size(); ++i)
      if (i != c.byte) {
        EXPECT_EQ(t[i], 0xFF) << c.name << ": byte " << i << " untouched";
      }
  }
}

TEST(CodecFlashBbt, ParseBlockNumGivesByteAndMask) {
  const uint32_t masks[4] = {0xFC, 0xF3, 0xCF, 0x3F};
  for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 2047u, 2048u, 16383u, 0xFFFFFFFFu}) {
    uint32_t index = 0, mask = 0;
    bbt::ParseBlockNum(b, index, mask);
    EXPECT_EQ(index, b / 4) << b;
    EXPECT_EQ(mask, masks[b % 4]) << b;
  }
}

TEST(CodecFlashBbt, WriterAndReaderFollowTheEncoding) {
  std::mt19937 rng(4);
  for (int round = 0; round < 20; ++round) {
    std::set<uint32_t> bad;
    const int count = round == 0 ? 0 : round == 1 ? 2048 : int(rng() % 200);
    if (round == 1)
      for (uint32_t b = 0; b < 2048; ++b) bad.insert(b);
    else
      for (int k = 0; k < count; ++k) bad.insert(rng() % 2048);
    const Bytes t = Table(std::vector<uint32_t>(bad.begin(), bad.end()));
    for (uint32_t b = 0; b < 2048; ++b) {
      const unsigned pair = (t[b / 4] >> (2 * (b % 4))) & 3u;
      ASSERT_EQ(pair, bad.count(b) ? 0u : 3u) << b;
      ASSERT_EQ(bbt::Pair(t.data(), t.size(), b), pair);
    }
    std::vector<uint32_t> out(bad.size() + 1);
    for (auto rule : {bbt::BadRule::kBothClear, bbt::BadRule::kAnyClear}) {
      const size_t n = bbt::ReadBad(t.data(), t.size(), 2048, rule, out.data(), out.size());
      ASSERT_EQ(n, bad.size());
      EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + n), std::vector<uint32_t>(bad.begin(), bad.end()));
    }
  }
}

TEST(CodecFlashBbt, ReaderRulesLimitsAndShortOutput) {
  Bytes t(4, 0xFF);
  t[0] = 0x9C;  // blocks 0..3: pairs 00, 11, 01, 10
  std::vector<uint32_t> out(8, 0xEEEEEEEE);
  EXPECT_EQ(bbt::ReadBad(t.data(), t.size(), 16, bbt::BadRule::kBothClear, out.data(), out.size()), 1u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(bbt::ReadBad(t.data(), t.size(), 16, bbt::BadRule::kAnyClear, out.data(), out.size()), 3u);
  EXPECT_EQ((std::vector<uint32_t>(out.begin(), out.begin() + 3)), (std::vector<uint32_t>{0, 2, 3}));
  // A limit inside a byte, and an output shorter than the count.
  EXPECT_EQ(bbt::ReadBad(t.data(), t.size(), 3, bbt::BadRule::kAnyClear, out.data(), out.size()), 2u);
  out.assign(8, 0xEEEEEEEE);
  EXPECT_EQ(bbt::ReadBad(t.data(), t.size(), 16, bbt::BadRule::kAnyClear, out.data(), 1), 3u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0xEEEEEEEEu);
}

TEST(CodecFlashBbt, BlocksBeyondTheTableAreLeftOut) {
  // A 512-byte table holds blocks 0..2047: later blocks would land on the signature and code bytes.
  Bytes page(528, 0xA5);
  bbt::Clear(page.data(), 512);
  EXPECT_TRUE(bbt::MarkBad(page.data(), 512, 2047));
  EXPECT_FALSE(bbt::MarkBad(page.data(), 512, 2048));
  EXPECT_FALSE(bbt::MarkBad(page.data(), 512, 16383));
  EXPECT_FALSE(bbt::MarkBad(page.data(), 512, 0xFFFFFFFFu));
  for (size_t i = 512; i < page.size(); ++i) EXPECT_EQ(page[i], 0xA5) << i;
  EXPECT_EQ(page[511], 0x3F);
  EXPECT_EQ(bbt::Pair(page.data(), 512, 2048), 3u);
  EXPECT_EQ(bbt::Capacity(512), 2048u);
}

TEST(CodecFlashBbt, Signatures) {
  EXPECT_EQ(Bytes(bbt::table1, bbt::table1 + 8), (Bytes{'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(bbt::table0, bbt::table0 + 8), (Bytes{'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xFF}));
  Bytes field(6, 0xEE);
  bbt::WriteSignature(field.data(), bbt::Copy::kMain);
  EXPECT_EQ(field, (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xEE}));
  EXPECT_TRUE(bbt::HasSignature(field.data(), bbt::Copy::kMain));
  EXPECT_FALSE(bbt::HasSignature(field.data(), bbt::Copy::kMirror));
  bbt::WriteSignature(field.data(), bbt::Copy::kMirror);
  EXPECT_TRUE(bbt::HasSignature(field.data(), bbt::Copy::kMirror));
  field[4] = 0x02;
  EXPECT_FALSE(bbt::HasSignature(field.data(), bbt::Copy::kMirror)) << "the version byte belongs to the signature";
}

}  // namespace codec_flashbbt_test

// Special bad-block mark tables of the partition schemes (26, 114, 116, 129), judged by an evaluator of the
// BBMARK_CMP_E codes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/MarkReader.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"

namespace partition_marks_test {


class MarkTable : public SchemeKit {
 protected:
  // Partition 1 = blocks 0..99 with 90 data blocks, the others unused.
  void SetOnePartition() {
    for (const auto& p : kit::PartitionParams({{0, 99, 90}})) Param(p.first, p.second);
  }
  std::vector<uint16_t> Table() {
    const uint16_t* t = scheme->GetSpecialBBmark();
    auto* core = dynamic_cast<PartitionCore*>(scheme);
    std::vector<uint16_t> out;
    for (uint32_t i = 0; t != nullptr && core != nullptr && i < core->SpecialBBmarkEntries(); ++i) out.push_back(t[i]);
    return out;
  }
};

// Sockets whose spare bytes the table calls bad, read by the kit's evaluator of the BBMARK_CMP_E definition (on
// an 8-bit device word i holds spare byte i in its low half).
uint8_t EvaluateMarks(const std::vector<uint16_t>& table, const std::array<std::vector<uint8_t>, 4>& spare) {
  kit::SpareWords words;
  for (unsigned d = 0; d < 4; ++d)
    for (uint8_t byte : spare[d]) words[d].push_back(static_cast<uint16_t>(0xFF00 | byte));
  return kit::MarkedBad(table.data(), static_cast<uint32_t>(table.size()), words);
}

// DUT d's spare area: erased, with a factory mark (0x00) at the given bytes.
std::array<std::vector<uint8_t>, 4> Spares(const std::array<std::vector<uint32_t>, 4>& marks) {
  std::array<std::vector<uint8_t>, 4> out;
  for (unsigned d = 0; d < 4; ++d) {
    out[d].assign(kit::kSpareWords, 0xFF);
    for (uint32_t b : marks[d]) out[d][b] = 0x00;
  }
  return out;
}

TEST_F(MarkTable, SpecialMarkTableFollowsValidAndOffset) {
  struct Case {
    uint32_t valid, offset;
    std::vector<uint32_t> marked;  // table entries with code 3
    uint8_t bad;                   // sockets bad for marks {0}, {offset}, {0, offset}, {}
  };
  const Case cases[] = {
      {0, 5, {0}, 0x05},  // the offset alone means nothing
      {1, 1, {0, 1}, 0x04},
      {1, 5, {0, 5}, 0x04},
      {1, 62, {0, 62}, 0x04},
  };
  SetOnePartition();
  for (const Case& c : cases) {
    Param("Special BB Mark Valid", c.valid);
    Param("Bad Block Marker Offset", c.offset);
    ASSERT_TRUE(Build(26).Ok());
    EXPECT_TRUE(scheme->HasSpecialBBmark());
    const std::vector<uint16_t> table = Table();
    ASSERT_EQ(table.size(), 64u);
    std::vector<uint32_t> marked;
    for (uint32_t i = 0; i < 63; ++i) {
      if (table[i] == BBMARK_CMP_AND_LOW) {
        marked.push_back(i);
      } else {
        EXPECT_EQ(table[i], BBMARK_CMP_NONE) << i;
      }
    }
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(table[63], BBMARK_CMP_END);
    EXPECT_EQ(EvaluateMarks(table, Spares({{{0}, {c.offset}, {0, c.offset}, {}}})), c.bad)
        << c.valid << "/" << c.offset;
  }
}

TEST_F(MarkTable, MarkerOffsetOutsideTheTableIsRefused) {
  SetOnePartition();
  Param("Special BB Mark Valid", 1);
  for (uint32_t offset : {63u, 64u, 100000u}) {
    Param("Bad Block Marker Offset", offset);
    sim::CallResult r = Build(26);
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, 303, "BBMgr_QualcommMPF",
                                       "Invalid setting for \"Bad Block Marker Offset\": " + std::to_string(offset) +
                                           " (the mark table has 63 entries)"}));
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
}

TEST_F(MarkTable, SixteenBitMarksFollowTheMasks) {
  struct Case {
    uint32_t masks;
    uint16_t code;
  };
  const Case cases[] = {{0, BBMARK_CMP_AND_WORD}, {1, BBMARK_CMP_AND_LOW}, {2, BBMARK_CMP_AND_HIGH}};
  SetOnePartition();
  Param("Special BB Mark Valid", 1);
  Param("Bad Block Marker Offset", 3);
  for (const Case& c : cases) {
    Param("Bad Block Mark Masks", c.masks);
    params = kit::DeviceParams(&prog.host);
    params.data_width = 16;
    params.page_size = 1024;
    params.spare_size = 32;
    ASSERT_TRUE(Build(26).Ok());
    const std::vector<uint16_t> table = Table();
    ASSERT_EQ(table.size(), 64u);
    EXPECT_EQ(table[0], c.code);
    EXPECT_EQ(table[3], c.code);
    EXPECT_EQ(table[5], BBMARK_CMP_NONE);
    EXPECT_EQ(table[63], BBMARK_CMP_END);
  }
}

// Without a table the device's default position: the spare byte at the scheme's mark offset.
uint8_t EvaluateDefault(uint32_t offset, const std::array<std::vector<uint8_t>, 4>& spare) {
  uint8_t mask = 0;
  for (unsigned d = 0; d < 4; ++d)
    if (spare[d][offset] != 0xFF) mask = static_cast<uint8_t>(mask | (1u << d));
  return mask;
}

TEST_F(MarkTable, MarkPositionsOfNfcAndGeneric) {
  // DUT 0: mark at byte 0 only; DUT 1: at byte 53 only; DUT 2: at both; DUT 3: none.
  std::array<std::vector<uint8_t>, 4> spare;
  for (auto& s : spare) s.assign(kit::kSpareWords, 0xFF);
  spare[0][0] = spare[1][53] = spare[2][0] = spare[2][53] = 0x00;
  SetOnePartition();

  struct Case {
    uint32_t scheme;
    bool has_table;
    uint8_t bad;
    bool zero_fill;
  };
  const Case cases[] = {
      {129, true, 0x04, true},    // codes 3 at 0 and 53, ANDed: only both marks together count
      {116, false, 0x05, false},  // no table on 2048-byte pages: byte 0 alone decides
      {114, false, 0x05, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Build(c.scheme).Ok()) << c.scheme;
    EXPECT_EQ(scheme->HasSpecialBBmark(), c.has_table) << c.scheme;
    EXPECT_EQ(scheme->FillBadBlocksWithZeros(), c.zero_fill) << c.scheme;
    const uint8_t bad = c.has_table
                            ? EvaluateMarks(std::vector<uint16_t>(scheme->GetSpecialBBmark(),
                                                                  scheme->GetSpecialBBmark() + kit::kSpareWords),
                                            spare)
                            : EvaluateDefault(mark_offset, spare);
    EXPECT_EQ(bad, c.bad) << c.scheme;
  }
}

TEST_F(MarkTable, MarkTablesAsBuilt) {
  SetOnePartition();
  ASSERT_TRUE(Build(129).Ok());
  std::vector<uint16_t> nfc(scheme->GetSpecialBBmark(), scheme->GetSpecialBBmark() + 64);
  std::vector<uint16_t> want(64, 0);
  want[0] = want[53] = BBMARK_CMP_AND_LOW;
  want[54] = BBMARK_CMP_END;
  EXPECT_EQ(nfc, want);

  ASSERT_TRUE(Build(116).Ok());
  auto* core = dynamic_cast<PartitionCore*>(scheme);
  ASSERT_NE(core, nullptr);
  const uint16_t* t = scheme->GetSpecialBBmark();  // built, though not handed out on this device
  ASSERT_EQ(core->SpecialBBmarkEntries(), 9u);
  EXPECT_EQ(std::vector<uint16_t>(t, t + 7), (std::vector<uint16_t>{3, 0, 0, 0, 0, 3, 15}));

  params.page_size = 512;
  params.spare_size = 16;
  ASSERT_TRUE(Build(116).Ok());
  EXPECT_TRUE(scheme->HasSpecialBBmark()) << "small pages use it";
}

}  // namespace partition_marks_test

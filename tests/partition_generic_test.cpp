// Generic multiple partitions (schemes 116, 114, 129) and how the partition schemes' block selections and mark
// positions differ.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"

namespace partition_generic_test {

using kit::Phys;

constexpr uint32_t kUnmapped = BlockMap::kUnmapped;

using kit::Part;

class GenericScheme : public SchemeKit {
 protected:
  void SetPartitions(const std::vector<Part>& parts) {
    for (const auto& p : kit::PartitionParams(parts)) Param(p.first, p.second);
  }
  // Blocks whose selection differs from want(b).
  std::vector<uint32_t> SelectionMismatches(const std::function<bool(uint32_t)>& want) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < kit::kDevBlocks; ++b)
      if (prog.host.IsSelected(1, b) != want(b)) out.push_back(b);
    return out;
  }
};

// Sixteen partitions of 100 blocks with 90 data blocks each; the host had deselected a data block (5), a reserve
// block (95) and a block behind the last partition (2000).
TEST_F(GenericScheme, SelectionsOfTheThreeLayoutsDifferAsDefined) {
  std::vector<Part> parts;
  for (int32_t i = 0; i < 16; ++i) parts.push_back({100 * i, uint32_t(100 * i + 99), 90});
  SetPartitions(parts);
  auto data = [](uint32_t b) { return b < 1600 && b % 100 < 90; };
  struct Case {
    uint32_t scheme;
    std::function<bool(uint32_t)> selected;
    uint64_t commits;
  };
  const Case cases[] = {
      // the host's choice within the data runs, nothing else
      {26, [&](uint32_t b) { return data(b) && b != 5; }, 16},
      // as 26, but behind partition 16's data the host's choice stays
      {105, [&](uint32_t b) { return (data(b) || b >= 1590) && b != 5 && b != 2000; }, 0},
      // exactly the data runs, whatever the host had chosen
      {116, data, 0},
      {114, data, 0},
  };
  for (const Case& c : cases) {
    prog.host.SelectAll(1, true);
    for (uint32_t b : {5u, 95u, 2000u}) prog.host.Select(1, b, false);
    const uint64_t commits = prog.host.CommitCount();
    ASSERT_TRUE(Build(c.scheme).Ok()) << c.scheme;
    EXPECT_EQ(SelectionMismatches(c.selected), std::vector<uint32_t>{}) << c.scheme;
    EXPECT_EQ(prog.host.CommitCount() - commits, c.commits) << c.scheme;
  }
}

TEST_F(GenericScheme, PartitionChecksAndTheirOrder) {
  struct Case {
    Part part;
    uint16_t line;  // 0: accepted
    std::string message;
    uint32_t selected;  // blocks selected afterwards
  };
  const Case cases[] = {
      {{16000, 16383, 384}, 0, "", 384},  // data up to the last block
      {{16384, 16383, 0}, 0, "", 0},      // Start at the device end with nothing in it
      {{16000, 16384, 300}, 72, "Partition End Address exceeds device size.", 16384},  // while reading: nothing changed
      {{-5, 10, 2}, 183, "Partition Start Address is invalid value.", 0},
      {{100, 16383, 16285}, 185, "Partition Length is invalid value.", 0},
      {{10, 29, 21}, 93, "Partition Length exceeds partition size (partition 0: Start 10, End 29, Length 21)", 0},
  };
  // X-Loader Skip and NFC MPF are the Generic scheme in every check and message.
  for (uint32_t id : {116u, 114u, 129u}) {
    for (const Case& c : cases) {
      prog.host.SelectAll(1, true);
      SchemeSetup setup;
      setup.scheme = id;
      setup.user_params = kit::PartitionParams({c.part});
      sim::CallResult r = BuildRow(setup);
      if (c.line == 0) {
        EXPECT_TRUE(r.Ok()) << id << " " << ErrorOf(r);
      } else {
        EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, "BBMgr_GenericMPF", c.message})) << id;
      }
      EXPECT_EQ(prog.host.SelectedCount(1), c.selected) << id << ": " << c.part.start << ".." << c.part.end;
    }
  }
}

TEST_F(GenericScheme, MapsLikeTheQmpCoreWithTheDutMessage) {
  SetPartitions({{10, 19, 8}, {30, 39, 9}});
  SchemeSetup setup;
  setup.scheme = 116;
  setup.bad = {{{12, 13}, {}, {31, 32}, {}}};
  sim::CallResult r = Start(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(Translate(12), (Phys{14, 12, 12, 12}));
  EXPECT_EQ(Translate(30), (Phys{30, 30, 30, 30}));
  EXPECT_EQ(Translate(31), (Phys{31, 31, 33, 31}));
  EXPECT_EQ(Translate(25), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped}));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x04);
  EXPECT_EQ(EventLog().back(), "Not enough blocks in partition 1 on DUT2 \n");
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_GenericMPF: dtor"));
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

TEST_F(GenericScheme, NfcRefusesOtherWidthsAtConstruction) {
  params.data_width = 32;
  sim::CallResult r = Build(129);
  EXPECT_EQ(ErrorOf(r), (RaisedError{553, 23, "BBMgr_NFC_ECC_Multiple_Partition",
                                     "device data width specified niether 16 nor 8!?"}));
  EXPECT_EQ(scheme, nullptr);
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

}  // namespace partition_generic_test

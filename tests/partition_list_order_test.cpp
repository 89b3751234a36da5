// The partition family's maps read each socket's bad blocks through the list queries: a list told in any order
// maps as the ascending one does, and no logical block lands on a listed block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/PartitionParams.h"
#include "support/SchemeKit.h"

namespace partition_list_order_test {

using kit::BadBlocks;
using kit::Phys;

struct Row {
  const char* what;
  uint32_t scheme;
  std::vector<std::pair<std::string, uint32_t>> params;
  BadBlocks bad;
  uint32_t first, count;  // the logical blocks compared
  uint32_t main = 0, spare = 0, blocks = 0;  // the page and device when not this device's
};

std::vector<std::pair<std::string, uint32_t>> Qmp(const std::vector<kit::Part>& parts) {
  return kit::PartitionParams(parts);
}

// One SMP partition of blocks 100 .. 4000 holding the pairing range 509 .. 3708 (values in pages of 64).
std::vector<std::pair<std::string, uint32_t>> SmpPairs() {
  return {{"SMP Partition Number", 1},
          {"SMP Partition 1 Start", 100 * 64},
          {"SMP Partition 1 End", 4000 * 64},
          {"SMP Partition 1 Length", 3000 * 64}};
}

class ListOrder : public SchemeKit {
 protected:
  // The scheme's map after a power-up, then after the same bad blocks are told again highest first.
  void Compare(const Row& row) {
    SchemeSetup setup;
    setup.scheme = row.scheme;
    setup.user_params = row.params;
    setup.bad = row.bad;
    if (row.main != 0) setup.page_size = row.main, setup.spare_size = row.spare, setup.dev_blocks = row.blocks;
    const sim::CallResult first = StartRow(setup);
    ASSERT_TRUE(first.Ok()) << row.what << ": " << ErrorOf(first);
    ASSERT_TRUE(FailReports().empty()) << row.what;
    const std::vector<Phys> ascending = TranslateRange(row.first, row.count);

    const sim::CallResult again = prog.host.Call("told highest first", [&] {
      scheme->OperationBegins();
      scheme->NewDevicesNotify();
      std::vector<std::pair<uint32_t, uint16_t>> told;
      for (unsigned d = 0; d < 4; ++d)
        for (uint32_t b : row.bad[d]) told.emplace_back(b, static_cast<uint16_t>(1u << d));
      std::sort(told.begin(), told.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const auto& [b, mask] : told) scheme->ReportBadBlock(mask, b);
      scheme->PostBadBlockInfo();
      return scheme->BadBlocksReadNotify();
    });
    ASSERT_TRUE(again.Ok()) << row.what << ": " << ErrorOf(again);
    EXPECT_EQ(again.value, 0) << row.what;
    EXPECT_TRUE(FailReports().empty()) << row.what;
    const std::vector<Phys> descending = TranslateRange(row.first, row.count);
    EXPECT_EQ(descending, ascending) << row.what;
    for (uint32_t k = 0; k < row.count; ++k)
      for (unsigned d = 0; d < 4; ++d) {
        const std::vector<uint32_t>& bad = row.bad[d];
        EXPECT_TRUE(std::find(bad.begin(), bad.end(), descending[k][d]) == bad.end())
            << row.what << ": logical " << row.first + k << " on DUT " << d << " lands on a bad block";
      }
  }
};

TEST_F(ListOrder, AListToldInAnyOrderMapsAsTheAscendingOne) {
  const std::vector<Row> rows = {
      {"QMP core", 26, Qmp({{10, 29, 16}, {30, 59, 25}}), BadBlocks{{{}, {12, 20, 31}, {10, 11, 29}, {}}}, 10, 50},
      {"QMP frame (XOR)", 86, Qmp({{10, 29, 16}, {30, 59, 25}}), BadBlocks{{{}, {12, 20}, {}, {33}}}, 10, 50},
      {"EFS", 9, {}, BadBlocks{{{3, 5, 1025, 1030}, {}, {900, 1024}, {}}}, 0, 1100},
      {"EFS skip", 43, {}, BadBlocks{{{3, 5, 1025, 1030}, {}, {900, 1024}, {}}}, 0, 1100},
      {"SMP pairs", 215, SmpPairs(), BadBlocks{{{}, {120, 551, 600, 601}, {}, {510}}}, 100, 700},
      {"SPWT pairs", 183, {}, BadBlocks{{{}, {}, {300, 303}, {70, 3801}}}, 64, 3800, 4096, 128, 4096},
  };
  for (const Row& row : rows) Compare(row);
}

}  // namespace partition_list_order_test

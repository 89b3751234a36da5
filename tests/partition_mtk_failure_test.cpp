// The MTK schemes' socket failures through the layer's FailSocket (99 and 178 leave a socket that is out
// unreported, 148 reports it as well), a fresh report at each power-up, and scheme 148's replacements found on a
// bad-block list that is not in ascending order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/MtkImage.h"
#include "support/SchemeKit.h"

namespace partition_mtk_failure_test {
namespace {

constexpr uint32_t kNone = mtk::kNone;
constexpr uint32_t kFileTrans = 99;
constexpr uint32_t kWsp = 148;
constexpr uint32_t kWct = 178;

// Scheme 99: three code partitions and two file-system regions; the last placement value needs every slot, so a
// socket with a bad block in the file system has no region for it.
mtk::Layout FileTrans() { return mtk::FileTrans({{0, 4, 1, 0}, {4, 4, 1, 0}, {8, 6, 1, 1}, {20, 512, 0, 10}}); }
const std::vector<uint32_t> kCrowdedValues{0, 1, 2, 3, 4, 5, 6, 7, 8, 487};

// Scheme 178, FMD 4 feature mode 2: partition 2 reserves three blocks, so a bad block inside it pushes its last
// block beyond the reservation.
mtk::Wct Wct() {
  mtk::Wct w;
  w.ecc = 2;
  w.features = 2;
  w.parts = {{1, 3, 0, 0}, {4, 2, 0, 0}, {6, 3, 1, 3}, {12, 2, 2, 0}, {14, 2, 1, 0}};
  return w;
}

class MtkFailures : public SchemeKit {
 protected:
  // Builds the scheme with a layout DUT 2 cannot take once its bad blocks are `bad2`.
  sim::CallResult BuildCase(uint32_t id) {
    Fresh();
    if (id == kFileTrans) {
      for (const auto& p : FileTrans().ToParams()) Param(p.first, p.second);
      prog.host.SetImage(mtk::BuildImage(FileTrans(), kCrowdedValues).Bytes());
    } else if (id == kWct) {
      for (const auto& p : Wct().ToParams()) Param(p.first, p.second);
      prog.host.SetImage(job::Image(0, 20).Bytes());
    } else {
      Param("Bad Block Table Size", 100);
      Param("Bit Mask Table Size", 1);  // blocks 0..7 only
    }
    prog.host.SelectAll(kSelectProgram, true);
    return Build(id);
  }
  static kit::BadBlocks Bad(uint32_t id) {
    const std::vector<uint32_t> bad2 = id == kFileTrans ? std::vector<uint32_t>{500}
                                       : id == kWct     ? std::vector<uint32_t>{7}
                                                        : std::vector<uint32_t>{9};
    return kit::BadBlocks{{{}, {}, bad2, {}}};
  }
  size_t LogCount(const std::string& line) const {
    return static_cast<size_t>(std::count(EventLog().begin(), EventLog().end(), line));
  }
};

TEST_F(MtkFailures, ASocketIsFailedThroughTheLayerOncePerPowerUp) {
  const struct {
    uint32_t id;
    uint8_t active;
    uint8_t reported;
    const char* line;
  } rows[] = {
      {kFileTrans, 0x0F, 0x04, "FS block 29: placement value 487 names no region (487 slots), on DUT2 \n"},
      {kFileTrans, 0x0B, 0x00, "FS block 29: placement value 487 names no region (487 slots), on DUT2 \n"},
      {kWct, 0x0F, 0x04, "Partition 2 ends on block 8, beyond its 3 reserved blocks from block 5, on DUT2 \n"},
      {kWct, 0x0B, 0x00, "Partition 2 ends on block 8, beyond its 3 reserved blocks from block 5, on DUT2 \n"},
      // Scheme 148 reports a socket that is out too.
      {kWsp, 0x0F, 0x04, "Bad block Table overflow : 1 bad blocks on DUT3 \n"},
      {kWsp, 0x0B, 0x04, "Bad block Table overflow : 1 bad blocks on DUT3 \n"},
  };
  for (const auto& row : rows) {
    const std::string name = std::to_string(row.id) + " active " + std::to_string(row.active);
    ASSERT_TRUE(BuildCase(row.id).Ok()) << name;
    for (int power_up = 0; power_up < 2; ++power_up) {
      EnableDuts(row.active);
      ClearRecords();
      const sim::CallResult r = PowerUp(Bad(row.id));
      ASSERT_TRUE(r.Ok()) << name << ": " << ErrorOf(r);
      EXPECT_EQ(r.value, 0) << name;
      uint8_t mask = 0;
      for (const sim::FailReport& f : FailReports()) {
        EXPECT_EQ(mask & f.mask, 0) << name << ": a socket reported twice";
        mask = static_cast<uint8_t>(mask | f.mask);
        EXPECT_EQ(f.op, AlgorithmTypes::READ) << name;
        EXPECT_EQ(f.address, 0u) << name;
        EXPECT_EQ(f.data, 1u) << name;
      }
      EXPECT_EQ(mask, row.reported) << name << " power-up " << power_up;
      EXPECT_EQ(LogCount(row.line), row.reported != 0 ? 1u : 0u) << name << " power-up " << power_up;
      // The layer knows the socket as failed in this operation.
      EXPECT_EQ(scheme->FailedSockets(), row.reported) << name << " power-up " << power_up;
      EXPECT_TRUE(scheme->SocketFailed(2) == (row.reported != 0)) << name;
    }
    // The MTK layouts give the socket no block, whether the host was told or not.
    if (row.id != kWsp) {
      for (uint32_t l = 0; l < 20; ++l) ASSERT_EQ(Translate(l)[2], kNone) << name << " logical " << l;
    }
  }
}

// Scheme 148 looks its bad blocks up through the layer: a list the scheme was told out of order still gives each
// bad block its replacement, and never the bad block itself.
TEST_F(MtkFailures, WspFindsEveryBadBlockOfAListNotInAscendingOrder) {
  Fresh();
  Param("Bad Block Table Size", 100);
  Param("Bit Mask Table Size", 2048);
  prog.host.SelectAll(kSelectProgram, true);
  ASSERT_TRUE(Build(kWsp).Ok());
  ASSERT_TRUE(PowerUp(kit::BadBlocks{}).Ok());
  const uint32_t reserve = kit::kDevBlocks - 102;
  const sim::CallResult told = prog.host.Call("Retell", [this] {
    scheme->NewDevicesNotify();
    scheme->ReportBadBlock(0x01, 40);
    scheme->ReportBadBlock(0x01, 30);
    scheme->ReportBadBlock(0x01, 35);
    return scheme->BadBlocksReadNotify() ? 1 : 0;
  });
  ASSERT_TRUE(told.Ok()) << ErrorOf(told);
  EXPECT_EQ(told.value, 0);
  EXPECT_TRUE(FailReports().empty());
  // Replacements in the order the blocks were told.
  EXPECT_EQ(Translate(40)[0], reserve);
  EXPECT_EQ(Translate(30)[0], reserve + 1);
  EXPECT_EQ(Translate(35)[0], reserve + 2);
  EXPECT_EQ(Translate(31)[0], 31u);
  EXPECT_EQ(Translate(30)[1], 30u);
}

}  // namespace
}  // namespace partition_mtk_failure_test

// Whole jobs of the QMP partition family on the simulated programmer: where the data of schemes 190, 217, 221,
// 86 and 182 lands on every socket, what stays erased, and that verify and read agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/PartitionParams.h"

namespace partition_qmp_family_jobs_test {

using kit::Part;

// Logical Start .. End of a partition on the good blocks of a frame counted from `from`; `device` turns a frame
// block into a device block, `bad` says whether a device block is bad.
template <class Device, class Bad>
job::BlockMap Walk(uint32_t log_start, uint32_t count, uint32_t from, Device device, Bad bad) {
  job::BlockMap map;
  uint32_t frame = from;
  for (uint32_t k = 0; k < count; ++k, ++frame) {
    while (bad(device(frame))) ++frame;
    map.emplace_back(log_start + k, device(frame));
  }
  return map;
}

class QmpFamilyJob : public JobHarness {
 protected:
  void WipeChips() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
  }
  std::function<bool(uint32_t)> BadOn(unsigned dut) const {
    std::vector<uint32_t> bad;
    for (const job::BadBlock& b : m_setup.bad[dut]) bad.push_back(b.block);
    return [bad](uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  }
  // The good blocks of [first, first + count) that receive no block of map.
  std::vector<uint32_t> Outside(unsigned dut, uint32_t first, uint32_t count, const job::BlockMap& map) {
    std::vector<uint32_t> out;
    for (uint32_t b = first; b < first + count; ++b) {
      const bool target = std::any_of(map.begin(), map.end(), [b](const auto& e) { return e.second == b; });
      if (!target && !prog.Chip(dut)->IsFactoryBad(b)) out.push_back(b);
    }
    return out;
  }
  // Every page programmed since the last erase on [first, first + count) of every socket.
  std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> Programmed(uint32_t first, uint32_t count) {
    prog.bus.Flush();
    std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> out;
    for (unsigned dut = 0; dut < 4; ++dut)
      for (uint32_t b = first; b < first + count; ++b)
        for (uint32_t p = 0; p < job::kPages; ++p)
          if (prog.Chip(dut)->ProgramCount(b, p) != 0) out[{dut, b, p}] = prog.Chip(dut)->Page(b, p);
    return out;
  }
  // The read-out holds the image at every logical block of map.
  ::testing::AssertionResult ReadOutHolds(const job::BlockMap& map) {
    for (const auto& e : map)
      for (uint32_t p = 0; p < job::kPages; ++p) {
        const uint64_t at = (uint64_t(e.first - m_setup.image.First()) * job::kPages + p) * job::kPageBytes;
        if (at + job::kPageBytes > ReadOut().size() ||
            std::memcmp(ReadOut().data() + at, m_setup.image.Page(e.first, p), job::kPageBytes) != 0)
          return ::testing::AssertionFailure() << "logical (" << e.first << ", " << p << ") reads otherwise";
      }
    return ::testing::AssertionSuccess();
  }
};

// Three partitions: 2..9 with 5 data blocks, 10..19 with 6, 20..27 with 4, on 32 image blocks. DUT 0 has no bad
// block, DUT 1 one in partition 2's data, DUT 2 two adjacent at partition 3's Start, DUT 3 one among partition 1's
// spare blocks. Scheme 217 lays the same job out identically.
TEST_F(QmpFamilyJob, HarmanPlacesEachPartitionOnItsGoodBlocksAndOmapDoesTheSame) {
  const std::vector<Part> parts = {{2, 9, 5}, {10, 19, 6}, {20, 27, 4}};
  std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> first_chips;
  for (uint32_t scheme : {190u, 217u}) {
    SCOPED_TRACE(testing::Message() << "scheme " << scheme);
    WipeChips();
    job::Setup s;
    s.scheme = scheme;
    s.params = kit::PartitionParams(parts);
    s.bad[1] = {{13}};
    s.bad[2] = {{20}, {21}};
    s.bad[3] = {{8}};
    s.image = job::Image(0, 32);
    s.select = std::vector<uint32_t>();
    for (uint32_t b = 0; b < 32; ++b) s.select->push_back(b);
    s.read_dut = 1;
    Start(s);
    EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "read", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) {
      job::BlockMap map;
      for (const Part& p : parts) {
        const job::BlockMap w = Walk(uint32_t(p.start), p.length, uint32_t(p.start), [](uint32_t b) { return b; },
                                     BadOn(dut));
        map.insert(map.end(), w.begin(), w.end());
      }
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      EXPECT_TRUE(Erased(dut, Outside(dut, 0, 36, map))) << "spare, gap and tail blocks, DUT " << dut;
      if (dut == 1) { EXPECT_TRUE(ReadOutHolds(map)); }
    }
    EXPECT_TRUE(MarksIntact());
    const auto chips = Programmed(0, 36);
    if (scheme == 190)
      first_chips = chips;
    else
      EXPECT_TRUE(chips == first_chips) << "217 leaves other chips than 190";
  }
}

// Partitions 1..5 used; partition 5 = blocks 40..49 with 3 data blocks and 150 valid pages: in its last data
// block (logical 42) pages 0..22 are written and 23..63 stay erased; DUT 2's bad block 41 moves it to 43.
TEST_F(QmpFamilyJob, HarmanV2LeavesThePagesBeyondTheValidCountErased) {
  const std::vector<Part> parts = {{0, 3, 2}, {4, 7, 2}, {8, 11, 2}, {12, 15, 2}, {40, 49, 3}};
  job::Setup s;
  s.scheme = 221;
  s.params = kit::PartitionParams(parts);
  s.params.emplace_back("QMP Partition 5 validpagecnt", 150);
  s.bad[2] = {{41}};
  s.image = job::Image(0, 48);
  s.read_dut = 2;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  prog.bus.Flush();
  for (unsigned dut = 0; dut < 4; ++dut) {
    job::BlockMap whole;
    for (const Part& p : parts) {
      const job::BlockMap w = Walk(uint32_t(p.start), p.length, uint32_t(p.start), [](uint32_t b) { return b; },
                                   BadOn(dut));
      whole.insert(whole.end(), w.begin(), w.end());
    }
    const uint32_t last = whole.back().second;
    whole.pop_back();
    EXPECT_TRUE(ImageAt(dut, whole)) << dut;
    EXPECT_EQ(last, dut == 2 ? 43u : 42u);
    for (uint32_t p = 0; p < job::kPages; ++p) {
      EXPECT_EQ(prog.Chip(dut)->ProgramCount(last, p), p <= 22 ? 1u : 0u) << "DUT " << dut << " page " << p;
      if (p <= 22) {
        EXPECT_EQ(prog.Chip(dut)->Page(last, p),
                  std::vector<uint8_t>(s.image.Page(42, p), s.image.Page(42, p) + job::kPageBytes));
      }
    }
    if (dut == 2) { EXPECT_TRUE(ReadOutHolds(whole)); }
  }
}

// A partition at linear blocks 0..39 with 30 data blocks: linear block l lies on device block l XOR 0xFE0. Device
// block 4064 (linear 0) is bad on DUT 1, device 4070 (linear 6) on DUT 3.
TEST_F(QmpFamilyJob, XorRemappingLaysTheImageOutInReversedChunks) {
  job::Setup s;
  s.scheme = 86;
  s.params = kit::PartitionParams({{0, 39, 30}});
  s.bad[1] = {{4064}};
  s.bad[3] = {{4070}};
  s.image = job::Image(0, 40);
  s.read_dut = 1;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) {
    const job::BlockMap map = Walk(0, 30, 0, [](uint32_t l) { return l ^ 0xFE0u; }, BadOn(dut));
    EXPECT_EQ(map[0].second, dut == 1 ? 4065u : 4064u);
    EXPECT_EQ(map[29].second, dut == 1 || dut == 3 ? 4094u : 4093u) << "linear 29 (30 behind a bad block)";
    EXPECT_TRUE(ImageAt(dut, map)) << dut;
    EXPECT_TRUE(Erased(dut, Outside(dut, 4032, 64, map))) << dut;
    EXPECT_TRUE(Erased(dut, Outside(dut, 0, 64, map))) << dut;
    if (dut == 1) { EXPECT_TRUE(ReadOutHolds(map)); }
  }
}

// A one-block data offset: partition 0 = image blocks 0..9 with 6 data blocks, partition 1 = 10..29 with 12.
// Image block 1 + x lands on device block x; image block 0 is never written. DUT 2's bad block 3 (partition 0)
// leaves image block 4 off that socket; DUT 3's bad block 15 shifts partition 1's blocks behind it.
TEST_F(QmpFamilyJob, NcDataOffsetPutsImageBlockOnePlusXOnDeviceBlockX) {
  job::Setup s;
  s.scheme = 182;
  s.params = {{"QMP Max Partitions", 2},
              {"QMP Data Offset", job::kPages * job::kPageBytes},
              {"QMP Partition 0 Start", 0},
              {"QMP Partition 0 End", 9},
              {"QMP Partition 0 Length", 6},
              {"QMP Partition 1 Start", 10},
              {"QMP Partition 1 End", 29},
              {"QMP Partition 1 Length", 12}};
  s.bad[2] = {{3}};
  s.bad[3] = {{15}};
  s.image = job::Image(0, 32);
  s.select = std::vector<uint32_t>();
  for (uint32_t b = 0; b < 32; ++b) s.select->push_back(b);
  s.read_dut = 3;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) {
    const auto bad = BadOn(dut);
    job::BlockMap map;
    for (uint32_t log = 1; log <= 6; ++log)
      if (!bad(log - 1)) map.emplace_back(log, log - 1);
    // Partition 1's image blocks 10.. walk the device from block 9; its data are image blocks 11..22.
    const job::BlockMap w = Walk(10, 13, 9, [](uint32_t b) { return b; }, bad);
    map.insert(map.end(), w.begin() + 1, w.end());
    if (dut != 3) {
      for (const auto& e : map) EXPECT_EQ(e.second, e.first - 1) << "DUT " << dut;
    }
    EXPECT_TRUE(ImageAt(dut, map)) << dut;
    EXPECT_TRUE(Erased(dut, Outside(dut, 0, 40, map))) << "image block 0 and the blocks off the runs, DUT " << dut;
    if (dut == 3) { EXPECT_TRUE(ReadOutHolds(map)); }
  }
}

}  // namespace partition_qmp_family_jobs_test

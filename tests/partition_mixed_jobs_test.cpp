// Whole jobs of scheme 156 on the simulated programmer: every style placed per socket around its bad blocks, the
// BB-map tables on the chips (read with the tests' own reader), the tables read back after a power cycle with the
// fallbacks of a table that does not pass, a layout without a partition at block 0, and the budget.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/BBMgr_MixedStyleMPF.h"
#include "support/BBMapReader.h"
#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/UserParams.h"

namespace partition_mixed_jobs_test {


struct MixPart {
  uint32_t start, end, length, style;
};

kit::Params MixParams(const std::vector<MixPart>& parts) {
  kit::Params out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "QMP Partition " + std::to_string(i + 1);
    out.emplace_back(n + " Start", parts[i].start);
    out.emplace_back(n + " End", parts[i].end);
    out.emplace_back(n + " Length", parts[i].length);
    out.emplace_back(n + " Attribute", 0xFFFF0000u | parts[i].style);
  }
  return out;
}

// Where the layout puts logical block log on a socket: style 1 on the (log - Start)-th good block from Start,
// style 2 on the (End - log)-th good block down from End (its data the top Length blocks), styles 0 and 3 in
// place unless bad there.
job::Placement MixPlace(const std::vector<MixPart>& parts) {
  return [parts](uint32_t log, const std::function<bool(uint32_t)>& bad) -> uint32_t {
    for (const MixPart& p : parts) {
      const uint32_t first = p.style == 2 ? p.end + 1 - p.length : p.start;
      if (log < first || log >= first + p.length) continue;
      if (p.style == 0 || p.style == 3) return bad(log) ? job::kNowhere : log;
      uint32_t b = p.style == 1 ? p.start : p.end;
      for (uint32_t k = p.style == 1 ? log - p.start : p.end - log;; b = p.style == 1 ? b + 1 : b - 1)
        if (!bad(b) && k-- == 0) return b;
    }
    return job::kNowhere;
  };
}

class MixedJob : public JobHarness {
 protected:
  void SetUp() override {
    JobHarness::SetUp();
    BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer();
  }
  void TearDown() override {
    JobHarness::TearDown();
    BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer();
  }
  job::Setup MixSetup(const std::vector<MixPart>& parts, uint32_t image_blocks) {
    job::Setup s;
    s.scheme = 156;
    s.params = MixParams(parts);
    s.placement = MixPlace(parts);
    s.image = job::Image(0, image_blocks);
    return s;
  }
  // Each socket's blocks: data blocks hold the image; BB-map blocks pages 0..2 the socket's table, the rest the
  // image.
  void ExpectChips(const std::vector<MixPart>& parts, uint32_t image_blocks,
                   const std::array<std::vector<uint32_t>, 4>& bad) {
    const job::Placement place = MixPlace(parts);
    for (unsigned dut = 0; dut < 4; ++dut) {
      SCOPED_TRACE(testing::Message() << "DUT " << dut);
      const sim::NandChip* chip = prog.Chip(dut);
      job::BlockMap data;
      for (uint32_t log = 0; log < image_blocks; ++log) {
        const uint32_t phys = place(log, [chip](uint32_t b) { return chip->IsFactoryBad(b); });
        if (phys == job::kNowhere) continue;
        const auto part = std::find_if(parts.begin(), parts.end(), [log](const MixPart& p) {
          return log >= p.start && log <= p.end;
        });
        if (part->style < 2) {
          data.emplace_back(log, phys);
          continue;
        }
        for (uint32_t page = 0; page < job::kPages; ++page) {
          const std::vector<uint8_t> got = prog.Chip(dut)->Page(phys, page);
          if (page >= 3) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), m_setup.image.Page(log, page))) << log << " " << page;
            continue;
          }
          const bbmap::Page t = bbmap::Read(got.data(), page);
          EXPECT_EQ(t.signature, log == 16383 ? "Bbt0" : "1tbB") << log;
          EXPECT_TRUE(t.parity_ok) << log << " " << page;
          std::set<uint32_t> want;
          for (uint32_t b : bad[dut])
            if (b / 8192 == page) want.insert(b);
          EXPECT_EQ(t.bad, want) << log << " " << page;
        }
      }
      EXPECT_TRUE(ImageAt(dut, data));
    }
  }
  const std::vector<std::string>& Log() const { return prog.host.EventLog(); }
  bool Logged(const std::string& line) const { return std::count(Log().begin(), Log().end(), line) != 0; }
};

std::array<std::vector<job::BadBlock>, 4> Marks(const std::array<std::vector<uint32_t>, 4>& bad) {
  std::array<std::vector<job::BadBlock>, 4> out;
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) out[d].push_back({b});
  return out;
}

TEST_F(MixedJob, EveryStyleIsPlacedAndEverySocketCarriesItsOwnTable) {
  const std::vector<MixPart> parts = {{0, 29, 24, 1}, {30, 39, 10, 0}, {40, 43, 4, 3}, {44, 51, 3, 2}};
  const std::array<std::vector<uint32_t>, 4> bad = {{{3, 9000}, {31, 41}, {50, 51, 12000}, {}}};
  job::Setup s = MixSetup(parts, 52);
  s.bad = Marks(bad);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty()) << "the blank check leaves out each socket's bad block of no data";
  ExpectChips(parts, 52, bad);
  EXPECT_TRUE(MarksIntact());
}

TEST_F(MixedJob, WithoutAPartitionAtBlockZeroTheBBMapBlockIsStillWritten) {
  const std::vector<MixPart> parts = {{4, 19, 12, 1}, {20, 23, 4, 3}};
  const std::array<std::vector<uint32_t>, 4> bad = {{{5}, {}, {22}, {}}};
  job::Setup s = MixSetup(parts, 24);
  s.bad = Marks(bad);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  ExpectChips(parts, 24, bad);
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t b = 0; b < 4; ++b) EXPECT_TRUE(prog.Chip(dut)->IsErased(b, 0)) << dut << " " << b;
}

TEST_F(MixedJob, ASocketOverAPartitionsBudgetIsOutOfTheJob) {
  const std::vector<MixPart> parts = {{0, 9, 8, 1}, {10, 11, 2, 3}};
  job::Setup s = MixSetup(parts, 12);
  s.bad[1] = {{1}, {2}, {3}};
  Start(s);
  EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::BBMARK);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x02);
  EXPECT_TRUE(Logged("There are too many bad blocks(3) in partition#0 on DUT1, only #2 BB allowed\n"));
  EXPECT_EQ(prog.Chip(1)->Stats().programs, 0u);
  for (unsigned dut : {0u, 2u, 3u}) EXPECT_TRUE(ImageAt(dut, {{0, 0}, {7, 7}})) << dut;
}

// Program and verify take block 0 and the BB-map block (109) in each other's turn, and each is still processed by
// the host's selection of its own: with block 0 left out, block 0 stays erased and the BB-map block gets its
// table and its image pages. Socket 4 only.
TEST_F(MixedJob, BlockZeroAndTheBBMapBlockAreEachProcessedByTheirOwnSelection) {
  const std::vector<MixPart> parts = {{0, 99, 100, 1}, {100, 109, 10, 3}};
  for (uint32_t first : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "selected from block " << first);
    job::Setup s = MixSetup(parts, 110);
    s.populated = 0x1;
    s.select = std::vector<uint32_t>();
    for (uint32_t b = first; b < 110; ++b) s.select->push_back(b);
    if (first != 0) prog.Chip(0)->Wipe();
    prog.host.ClearRecords();
    Start(s);
    EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    const sim::NandChip* chip = prog.Chip(0);
    job::BlockMap data;
    for (uint32_t b = first; b < 100; ++b) data.emplace_back(b, b);
    EXPECT_TRUE(ImageAt(0, data));
    if (first != 0) {
      for (uint32_t page = 0; page < job::kPages; ++page) EXPECT_EQ(chip->ProgramCount(0, page), 0u) << page;
    }
    // The BB-map partition: pages 0..2 the table, the rest the image, the BB-map block 109 included.
    for (uint32_t b = 100; b < 110; ++b)
      for (uint32_t page = 0; page < job::kPages; ++page) {
        ASSERT_EQ(chip->ProgramCount(b, page), 1u) << b << " " << page;
        const std::vector<uint8_t> got = chip->Page(b, page);
        if (page >= 3) {
          EXPECT_TRUE(std::equal(got.begin(), got.end(), m_setup.image.Page(b, page))) << b << " " << page;
          continue;
        }
        const bbmap::Page t = bbmap::Read(got.data(), page);
        EXPECT_EQ(t.signature, "1tbB") << b;
        EXPECT_TRUE(t.parity_ok) << b << " " << page;
        EXPECT_TRUE(t.bad.empty()) << b << " " << page;
      }
  }
}

// The same with the BB-map copy on the device's last block, as a user runs it: socket 4 only, blocks 1..16383
// selected. Block 0 gets no page; block 16383 carries the table.
TEST(MixedProgsim, ADeselectedBlockZeroIsNotProgrammedAndTheLastBlockGetsItsTable) {
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_mixed_select";
  const std::string params = base + "_params.txt", image = base + "_image.bin", dump = base + "_dump.bin";
  std::ofstream pf(params);
  pf << "Bad block handling type=156\n";
  const std::vector<MixPart> parts = {{0, 99, 100, 1}, {100, 109, 10, 3}, {16376, 16383, 2, 2}};
  for (const auto& p : MixParams(parts)) pf << p.first << "=" << p.second << "\n";
  pf.close();
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":110").status, 0);
  const kit::ProgsimRun job = kit::Progsim("--params " + params + " --image " + image +
                                           " --sockets 4 --select program:1-16383 --dump 4:0,16383:" + dump);
  EXPECT_EQ(job.status, 0) << job.out;
  EXPECT_EQ(kit::LastLine(job.out), "job passed: 1 socket programmed and verified") << job.out;
  std::ifstream in(dump, std::ios::binary);
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t block_bytes = size_t(job::kPages) * job::kPageBytes;
  ASSERT_EQ(raw.size(), 2 * block_bytes);
  EXPECT_TRUE(std::all_of(raw.begin(), raw.begin() + block_bytes, [](uint8_t v) { return v == 0xFF; }))
      << "block 0 was programmed";
  for (uint32_t page = 0; page < 3; ++page) {
    const bbmap::Page t = bbmap::Read(raw.data() + block_bytes + page * job::kPageBytes, page);
    EXPECT_EQ(t.signature, "Bbt0") << page;
    EXPECT_TRUE(t.parity_ok) << page;
    EXPECT_TRUE(t.flag_ok) << page;
    EXPECT_TRUE(t.bad.empty()) << page;
  }
  for (const std::string& f : {params, image, dump}) std::remove(f.c_str());
}

// Two jobs on the same chips: the first programs with the factory marks, the second learns every bad block from
// the tables, including one whose mark is gone (DUT 2's block 9), or falls back when a table does not pass.
TEST_F(MixedJob, ThePowerCycleLearnsTheTablesOrFallsBackAsDetectionSays) {
  const std::vector<MixPart> parts = {{0, 19, 16, 1}, {20, 23, 4, 3}};
  const std::vector<uint32_t> common = {7, 100, 3000, 9000, 12000};
  struct Case {
    const char* name;
    uint32_t detection;
    bool corrupt_dut1;  // one parity byte of sector 1, page 0, in every copy on DUT 1
    bool table_learned;
  };
  const Case cases[] = {
      {"tables read", 2, false, true},
      {"corrupted, default scan", 2, true, false},
      {"corrupted, strict", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned d = 0; d < 4; ++d) prog.Chip(d)->Wipe();
    prog.host.ClearRecords();
    std::array<std::vector<uint32_t>, 4> bad = {{common, common, common, common}};
    bad[2].insert(bad[2].begin() + 1, 9);
    job::Setup s = MixSetup(parts, 24);
    s.bad = Marks(bad);
    Start(s);
    ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));

    // DUT 2's block 9 loses its mark: only the table still knows it.
    const std::vector<uint8_t> erased(job::kPageBytes, 0xFF);
    for (uint32_t page : {0u, 1u}) prog.Chip(2)->PokePage(9, page, erased.data());
    if (c.corrupt_dut1)
      for (uint32_t b = 20; b < 24; ++b) {
        std::vector<uint8_t> p = prog.Chip(1)->Page(b, 0);
        p[528 + 520] ^= 0x01;
        prog.Chip(1)->PokePage(b, 0, p.data());
      }
    prog.host.ClearRecords();
    job::Setup again = MixSetup(parts, 24);
    std::array<std::vector<uint32_t>, 4> marks = {{common, common, common, common}};
    again.bad = Marks(marks);
    again.params.emplace_back("bad block detection", c.detection);
    again.allow.refusals = 0;
    Start(again);
    if (c.detection == 1) {
      EXPECT_FALSE(Run({"powerup"}));
      EXPECT_TRUE(Logged("BB mark style As error met\n"));
      ASSERT_EQ(prog.host.FailReports().size(), 1u);
      EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::BBMARK);
      EXPECT_EQ(prog.host.FailReports()[0].mask, 0x0F);
      EXPECT_EQ(Result("powerup").message, "Unknown error calling BadBlockMemUpdate");
      continue;
    }
    EXPECT_TRUE(Run({"powerup"}));
    EXPECT_EQ(Logged("Use BBMARK_DEFAULT BB mark style As error met\n"), !c.table_learned);
    EXPECT_EQ(Logged("Skt2 bad blocks= < 6> 7, 9, 100, 3000, 9000, 12000,"), c.table_learned);
    EXPECT_EQ(Logged("Skt2 bad blocks= < 5> 7, 100, 3000, 9000, 12000,"), !c.table_learned);
    for (unsigned d : {0u, 1u, 3u})
      EXPECT_TRUE(Logged("Skt" + std::to_string(4 - d) + " bad blocks= < 5> 7, 100, 3000, 9000, 12000,")) << d;
    if (c.table_learned) {
      // The same places as the first job's: DUT 2's data still skip block 9.
      EXPECT_TRUE(Run({"verify", "powerdown"}));
      EXPECT_TRUE(prog.host.FailReports().empty());
    }
  }
}

}  // namespace partition_mixed_jobs_test

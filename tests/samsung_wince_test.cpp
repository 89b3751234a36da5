// Scheme 16 "Samsung Windows CE style": the table block, the BBFI table read back with a reader written from the
// layout (one device page per table page: slots in the main area, the spare template with the code at spare bytes
// 8-10), the code against a bit-by-bit model, the one-page shift of the image, refusals and a whole job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"

namespace samsung_wince_test {

constexpr uint32_t kWince = 16;
constexpr const char* kFile = "BBMgr_SamMS";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kMain = kit::kMainBytes;
constexpr uint32_t kPageBytes = kit::kPageBytes;
constexpr uint32_t kSlots = kMain / 2;  // slots of one table page

// The layout's rule, plainly: the table block is the highest unlisted block (the search counting the listed
// ones it passes); every listed block, in block order, takes the highest block below the table block that is
// unlisted and not yet taken, each listed block passed over counted again.
struct Model {
  uint32_t table_blk = 0;
  uint32_t count = 0;
  std::map<uint32_t, uint32_t> repl;
};
Model Plan(const std::set<uint32_t>& bad, uint32_t max) {
  Model m;
  uint32_t t = kN - 1;
  while (bad.count(t)) {
    ++m.count;
    --t;
  }
  m.table_blk = t;
  uint32_t cursor = t - 1;
  for (uint32_t b : bad) {
    ++m.count;
    uint32_t c = cursor;
    while (bad.count(c) && m.count <= max) {
      ++m.count;
      --c;
    }
    m.repl[b] = c;
    cursor = c - 1;
  }
  return m;
}

// The code at spare bytes 8-10: line pairs of the byte-index bits 0..8 then column pairs of the bit positions
// 0..2 (bit 2x + v the parity of the bits whose address bit x is v), not complemented, with the two bits of each
// of the index pairs 0 and 1 exchanged.
std::vector<uint8_t> TableCode(const uint8_t* data) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) {
      if (((data[i] >> b) & 1u) == 0) continue;
      for (uint32_t x = 0; x < 9; ++x) bits ^= 1u << (2 * x + (((i >> x) & 1u) ^ (x < 2 ? 1u : 0u)));
      for (uint32_t y = 0; y < 3; ++y) bits ^= 1u << (18 + 2 * y + ((b >> y) & 1u));
    }
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16)};
}

// The table as a loader reads it: pages 1.. of the table block, one table page each.
struct Table {
  std::vector<std::vector<uint8_t>> pages;  // table pages 0..
  uint16_t Slot(uint32_t s) const {
    const uint8_t* p = pages.at(s / kSlots).data() + 2 * (s % kSlots);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint16_t Count() const { return Slot(0); }
  uint16_t Entry(uint32_t b) const { return Slot(b + 1); }
};

std::vector<uint8_t> SpareTemplate() {
  std::vector<uint8_t> t(kPageBytes - kMain, 0xFF);
  for (uint32_t i = 1; i < t.size(); ++i) t[i] = static_cast<uint8_t>(0x40 + i);
  return t;
}

class WinceScheme : public SchemeKit {
 protected:
  // The host's image: stamped blocks, page 0's spare the given template.
  void HostImage(uint32_t blocks, const std::vector<uint8_t>& spare = SpareTemplate(), uint8_t first = 0) {
    std::vector<uint8_t> img = kit::StampedImage(0, uint64_t(blocks) * kit::kPagesPerBlk * kPageBytes);
    std::copy(spare.begin(), spare.end(), img.begin() + kMain);
    img[20] = first;
    prog.host.SetImage(img);
    m_image = img;
  }
  sim::CallResult Run(const kit::BadBlocks& bad, uint32_t image_blocks = 8) {
    Fresh();
    HostImage(image_blocks);
    SchemeSetup s;
    s.scheme = kWince;
    s.bad = bad;
    return Start(s);
  }
  uint32_t T() const { return kN - kit::kBlkBadMax - 1; }
  Table TableOf(unsigned dut) {
    Table t;
    for (uint32_t p = 1; p < kit::kPagesPerBlk; ++p) {
      PageData d = Page(T(), p);
      t.pages.emplace_back(d.data[dut], d.data[dut] + kPageBytes);
    }
    return t;
  }
  size_t Count(const std::string& line) const { return std::count(EventLog().begin(), EventLog().end(), line); }
  std::vector<uint8_t> m_image;
};

TEST_F(WinceScheme, TableBlockCountAndEntries) {
  // DUT 0 none; 1 the last block; 2 consecutive data blocks and a listed block in the cursor's path; 3 the two
  // top blocks and a data block.
  const kit::BadBlocks bad = {{{}, {kN - 1}, {5, 6, 7, kN - 3}, {100, kN - 2, kN - 1}}};
  ASSERT_TRUE(Run(bad).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(ProgBlocks(), T() + 1);
  EXPECT_EQ(ReadBlocks(), T() + 1);
  const std::vector<uint8_t> tmpl = SpareTemplate();
  for (unsigned d = 0; d < 4; ++d) {
    const std::string at = "DUT " + std::to_string(d);
    const Model m = Plan({bad[d].begin(), bad[d].end()}, kit::kBlkBadMax);
    EXPECT_EQ(Translate(T())[d], m.table_blk) << at;
    const Table t = TableOf(d);
    EXPECT_EQ(t.Count(), m.count) << at;
    for (uint32_t b = 0; b < kN; ++b) {
      const uint16_t want = m.repl.count(b) ? static_cast<uint16_t>(m.repl.at(b)) : 0xFFFF;
      ASSERT_EQ(t.Entry(b), want) << at << " block " << b;
      if (b < T()) { ASSERT_EQ(Translate(b)[d], want == 0xFFFF ? b : want) << at; }
    }
    // Full table pages carry the template and their code; the last, partly filled one and the rest stay 0xFF.
    const uint32_t full = (kN + 1) / kSlots;
    for (uint32_t p = 0; p < t.pages.size(); ++p) {
      const std::vector<uint8_t>& pg = t.pages[p];
      std::vector<uint8_t> spare(pg.begin() + kMain, pg.end());
      if (p < full) {
        std::vector<uint8_t> want = tmpl;
        const std::vector<uint8_t> code = TableCode(pg.data());
        std::copy(code.begin(), code.end(), want.begin() + 8);
        EXPECT_EQ(spare, want) << at << " table page " << p;
      } else {
        EXPECT_TRUE(std::all_of(spare.begin(), spare.end(), [](uint8_t v) { return v == 0xFF; })) << at << " " << p;
      }
      if (p > full) {
        EXPECT_TRUE(std::all_of(pg.begin(), pg.end(), [](uint8_t v) { return v == 0xFF; })) << at << " " << p;
      }
    }
    // Page 0 of the table block is the image's first page.
    EXPECT_EQ(Source(T(), 0, d), PageRef::Image(0, 0));
    EXPECT_EQ(std::memcmp(Page(T(), 0).data[d], m_image.data(), kPageBytes), 0);
  }
  EXPECT_EQ(Page(T(), 1).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(TableOf(2).Entry(5), kN - 2);
  EXPECT_EQ(TableOf(2).Entry(6), kN - 4) << "the listed kN - 3 passed over";
  EXPECT_EQ(TableOf(1).Entry(kN - 1), kN - 3) << "the last block gets its own replacement below the table block";
}

TEST_F(WinceScheme, ImagePagesMoveOnePageDown) {
  ASSERT_TRUE(Run({}).Ok());
  // Two program operations: blocks 0..1, then 2..3.
  SetWindow(kit::ImageWindow::Blocks(0, 2));
  EXPECT_EQ(Page(0, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(Source(0, 0), PageRef::Image(0, 1));
  EXPECT_EQ(Source(0, 62), PageRef::Image(0, 63));
  EXPECT_EQ(Source(0, 63), PageRef::Image(1, 0));
  EXPECT_EQ(Source(1, 63), PageRef::Image(2, 0)) << "the operation's last block: fetched from the host";
  SetWindow(kit::ImageWindow::Blocks(2, 2));
  EXPECT_EQ(Source(2, 0), PageRef::Image(2, 1));
  EXPECT_EQ(Source(2, 63), PageRef::Image(3, 0));
  EXPECT_EQ(Source(3, 63), PageRef::Image(4, 0));
  // Reads land without the shift.
  EXPECT_EQ(ReadSource(2, 5), PageRef::Image(2, 5));
  // The host has no page behind its image: a clear error.
  SetWindow(kit::ImageWindow::Blocks(6, 2));
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(7, 63).mode; })),
            (RaisedError{553, 301, kFile, "Image block 8 page 0: the host supplied 0 of 2112 bytes"}));
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(T() + 1, 0).mode; })),
            (RaisedError{40, 250, kFile, ""}));
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(T(), 64).mode; })),
            (RaisedError{553, 281, kFile, "Bad pBFFI"}));
  // An image that ends with the operation's last block: that block's last page is left erased.
  Fresh();
  HostImage(3);
  SchemeSetup s;
  s.scheme = kWince;
  s.img_blocks = 3;
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(ProgBlocks(), 3u);
  SetWindow(kit::ImageWindow::Blocks(0, 3));
  PageData last = Page(2, 63);
  EXPECT_TRUE(std::all_of(last.data[0], last.data[0] + kPageBytes, [](uint8_t v) { return v == 0xFF; }));
}

TEST_F(WinceScheme, ANewImageRenewsTheFirstPageAndTheTemplate) {
  ASSERT_TRUE(Run(kit::BadBlocks{{{}, {}, {9}, {}}}).Ok());
  std::vector<uint8_t> spare(kPageBytes - kMain, 0xFF);
  for (uint32_t i = 1; i < spare.size(); ++i) spare[i] = static_cast<uint8_t>(0x90 ^ i);
  HostImage(8, spare, 0x5A);
  ASSERT_TRUE(prog.host.Call("NewImageDataNotify", [&] {
                scheme->NewImageDataNotify();
                return 0;
              }).Ok());
  for (unsigned d = 0; d < 4; ++d) {
    EXPECT_EQ(std::memcmp(Page(T(), 0).data[d], m_image.data(), kPageBytes), 0) << d;
    const Table t = TableOf(d);
    std::vector<uint8_t> want = spare;
    const std::vector<uint8_t> code = TableCode(t.pages[3].data());
    std::copy(code.begin(), code.end(), want.begin() + 8);
    EXPECT_EQ(std::vector<uint8_t>(t.pages[3].begin() + kMain, t.pages[3].end()), want) << d;
  }
}

TEST_F(WinceScheme, CountsBeyondTheReserveFailTheirSocket) {
  kit::BadBlocks bad;
  for (uint32_t b = 0; b < kit::kBlkBadMax; ++b) {
    bad[1].push_back(1000 + b);                   // counted over the data blocks
    bad[2].push_back(kN - kit::kBlkBadMax + b);  // counted at the top
  }
  ASSERT_TRUE(Run(bad).Ok());
  ASSERT_EQ(FailReports().size(), 2u);
  EXPECT_EQ(FailReports()[0].mask, 0x2);
  EXPECT_EQ(FailReports()[1].mask, 0x4);
  EXPECT_EQ(Count("Number of bad blocks exceeds maximum on dut3"), 1u);
  EXPECT_EQ(Count("Number of bad blocks exceeds maximum on dut2"), 1u);
  const Table top = TableOf(2);
  EXPECT_TRUE(std::all_of(top.pages[0].begin(), top.pages[0].end(), [](uint8_t v) { return v == 0xFF; }))
      << "a socket failed at the top keeps an empty table";
  EXPECT_EQ(TableOf(1).Count(), kit::kBlkBadMax);
}

TEST_F(WinceScheme, RefusedMemoryAndShortImage) {
  struct Case {
    const char* name;
    uint64_t refuse;
    RaisedError error;
  };
  const Case cases[] = {
      {"first page", 1, {553, 120, kFile, "No enough memory for the first page (2112 bytes)"}},
      {"spare template", 3, {553, 120, kFile, "No enough memory for the spare template (64 bytes)"}},
      {"a table", 5, {553, 120, kFile, "No enough memory for the BBFI table (133056 bytes)"}},
  };
  for (const Case& c : cases) {
    SchemeSetup s;
    s.scheme = kWince;
    EXPECT_EQ(ErrorOf(BuildRow(s, c.refuse)), c.error) << c.name;
  }
  Fresh();
  SchemeSetup s;
  s.scheme = kWince;
  prog.host.SetImage({});
  EXPECT_EQ(ErrorOf(Start(s)), (RaisedError{553, 126, kFile, "Image page 0: the host supplied 0 of 2112 bytes"}));
}

// ---- A whole job: "BB: max allowed" brings the table block's logical number to 9 ----

constexpr uint32_t kJobMax = kN - 10;
constexpr uint32_t kJobT = kN - kJobMax - 1;

class WinceJob : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(WinceJob, ProgramsTheShiftedImageAndEachSocketsTable) {
  const std::array<std::set<uint32_t>, 4> bad = {{{}, {kN - 1}, {3, 4, kN - 3}, {7, kN - 2}}};
  job::Setup s;
  s.scheme = kWince;
  s.accelerated = GetParam();
  s.params = {{"BB: max allowed", kJobMax}};
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, kJobT + 1);
  s.placement = [bad](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    for (unsigned d = 0; d < 4; ++d) {
      bool same = true;
      for (uint32_t b = 0; b < 10 && same; ++b) same = factory_bad(b) == (bad[d].count(b) == 1);
      for (uint32_t b = kN - 4; b < kN && same; ++b) same = factory_bad(b) == (bad[d].count(b) == 1);
      if (same) {
        const Model m = Plan(bad[d], kJobMax);
        return log == kJobT ? m.table_blk : m.repl.count(log) ? m.repl.at(log) : log;
      }
    }
    return job::kNowhere;
  };
  s.read_dut = 2;
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  prog.bus.Flush();
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(prog.host.Errors().empty());
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    const std::string at = "DUT " + std::to_string(dut);
    const Model m = Plan(bad[dut], kJobMax);
    const sim::NandChip* chip = prog.Chip(dut);
    for (uint32_t b = 0; b < kJobT; ++b) {
      const uint32_t r = m.repl.count(b) ? m.repl.at(b) : b;
      for (uint32_t p = 0; p < job::kPages; ++p) {
        chip->ReadPage(r, p, cells);
        const uint8_t* want = p + 1 < job::kPages ? s.image.Page(b, p + 1) : s.image.Page(b + 1, 0);
        ASSERT_EQ(std::memcmp(cells, want, job::kPageBytes), 0) << at << " block " << b << " page " << p;
      }
    }
    chip->ReadPage(m.table_blk, 0, cells);
    EXPECT_EQ(std::memcmp(cells, s.image.Page(0, 0), job::kPageBytes), 0) << at;
    chip->ReadPage(m.table_blk, 1, cells);
    EXPECT_EQ(cells[0] | cells[1] << 8, static_cast<int>(m.count)) << at;
    for (const auto& e : m.repl) {
      const uint32_t slot = e.first + 1;
      chip->ReadPage(m.table_blk, 1 + slot / kSlots, cells);
      EXPECT_EQ(cells[2 * (slot % kSlots)] | cells[2 * (slot % kSlots) + 1] << 8, static_cast<int>(e.second)) << at;
    }
    for (uint32_t b : bad[dut]) EXPECT_EQ(chip->ProgramCount(b, 0), 0u) << at;
  }
  // Reads come back without the shift: DUT 2's chip pages at their own places.
  const std::vector<uint8_t>& out = ReadOut();
  ASSERT_EQ(out.size(), uint64_t(kJobT + 1) * job::kBlockBytes);
  const Model m2 = Plan(bad[2], kJobMax);
  for (uint32_t b : {0u, 3u, kJobT})
    for (uint32_t p : {0u, 63u}) {
      const uint32_t r = b == kJobT ? m2.table_blk : m2.repl.count(b) ? m2.repl.at(b) : b;
      prog.Chip(2)->ReadPage(r, p, cells);
      EXPECT_EQ(std::memcmp(out.data() + (uint64_t(b) * job::kPages + p) * job::kPageBytes, cells, job::kPageBytes), 0)
          << b << "/" << p;
    }
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(Paths, WinceJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SequenceMachine" : "Plain";
                         });

TEST(WinceProgsim, TheSchemeRunsWithItsUserParameters) {
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_wince_progsim.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":" + std::to_string(kJobT + 1)).status, 0);
  const kit::ProgsimRun r = kit::Progsim("--image " + image +
                                         " --bad 2:3,4,16381 --bad 4:16383 --ops powerup,program,verify,powerdown"
                                         " --param 'Bad block handling type=16' --param 'BB: max allowed=" +
                                         std::to_string(kJobMax) + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("job passed: 4 sockets programmed and verified"), std::string::npos) << r.out;
  std::remove(image.c_str());
}

}  // namespace samsung_wince_test

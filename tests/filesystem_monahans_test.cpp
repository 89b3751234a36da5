// Scheme 108 "Monahans BBM": the replacements, the relocation table of each socket read back with a reader of its
// own and its code against a plain model, the force option, the sockets left unassigned, "MON: Next Block of
// Reserved Area" inside the device, the errors, 16-bit devices, and whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/filesystem/MonahansFamily.h"
#include "support/JobHarness.h"
#include "support/MonahansTableReader.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace filesystem_monahans_test {

using kit::Bytes;
using kit::Params;

constexpr uint32_t kScheme = 108;
constexpr const char* kFile = "BBMgr_Monahans";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTablePage = kit::kPagesPerBlk - 1;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

const char* const kReservedName = "MON: Number of Reserved blocks";
const char* const kNextName = "MON: Next Block of Reserved Area";
const char* const kForceName = "MON: Force filling FF to reserved bad block tables";

// The rule apart from the module: the k-th bad block gets the k-th unlisted block counting down from next - 1.
std::vector<uint32_t> Replacements(const std::vector<uint32_t>& bad, uint32_t next = kN) {
  std::vector<uint32_t> out;
  uint32_t c = next;
  for (size_t j = 0; j < bad.size(); ++j) {
    // A listed block is stepped over, and a bad block inside the reserve uses up a candidate like
    // the others: {7, 16370} gives 16383 and 16382. The result holds the counted block even there;
    // callers put 0xFFFF into the expected table entry themselves.
    do --c;
    while (std::find(bad.begin(), bad.end(), c) != bad.end());
    out.push_back(c);
  }
  return out;
}

class MonahansScheme : public SchemeKit {
 protected:
  sim::CallResult StartWith(const Params& params, const kit::BadBlocks& bad, uint8_t active = 0x0F) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.user_params = params;
    setup.bad = bad;
    setup.active_duts = active;
    return StartRow(setup);
  }
};

// "Spare area" set to 1 makes the scheme write its codes into the spare bytes of the table page.
// Without it those bytes stay the image's, so tests that check codes need this set.
const Params kR16{{kReservedName, 16}, {"Spare area", 1}};

TEST_F(MonahansScheme, EachSocketsTableListsItsReplacementsUnderItsCode) {
  const kit::BadBlocks bad = {{{}, {5, 100, 16383}, {7, 16370}, {}}};
  ASSERT_TRUE(StartWith(kR16, bad).Ok());
  EXPECT_EQ(ProgBlocks(), 16368u);
  EXPECT_EQ(ReadBlocks(), 16368u);
  // The last 16 of the 16384 blocks are the reserve and must not be offered for programming, bad
  // or not.
  for (uint32_t b = 0; b < kN; ++b)
    ASSERT_EQ(prog.host.IsSelected(kSelectProgram, b), b < 16368) << b;
  EXPECT_TRUE(DebugHas("BBMgr_Monahans::Initialize () m_dev_word_size = #1Byte"));
  EXPECT_TRUE(DebugHas("Number of Reserved blocks=#16"));
  EXPECT_TRUE(DebugHas("Need to Update ECC field"));

  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = PageOf(0, kTablePage, d);
    ASSERT_NE(page, nullptr) << d;
    const monahans_read::Table t = monahans_read::ReadTable(page, 16);
    EXPECT_TRUE(t.fault.empty()) << "DUT " << d << ": " << t.fault;
    const std::vector<uint32_t> repl = Replacements(bad[d]);
    Entries want;
    // Bad blocks from 16368 on lie in the reserve and replace nothing, so the table carries 0xFFFF
    // for them, while repl keeps the counted block.
    for (size_t j = 0; j < bad[d].size(); ++j)
      want.emplace_back(bad[d][j], bad[d][j] >= kN - 16 ? 0xFFFF : repl[j]);
    EXPECT_EQ(t.entries, want) << "DUT " << d;
    for (size_t j = 0; j < bad[d].size(); ++j)
      if (bad[d][j] < 16368) {
        EXPECT_EQ(Translate(bad[d][j])[d], repl[j]) << "DUT " << d;
      }
    // The image from byte 68 on, the code over the whole main area at spare 40..63.
    const kit::ImageWindow& w = Window();
    const uint8_t* image = Window().Begin() + uint64_t(kTablePage) * kit::kPageBytes - w.FirstByte();
    // Byte 68 is where a full table ends: 4 header bytes plus 16 entries of 4. The comparison goes
    // on through spare byte 39, just short of the codes, and so also proves that unused entries
    // stay inside the first 68 bytes.
    EXPECT_EQ(std::memcmp(page + 68, image + 68, kit::kMainBytes + 40 - 68), 0) << "DUT " << d;
    EXPECT_TRUE(monahans_read::CodesMatch(page, kit::kMainBytes, false)) << "DUT " << d;
  }
  // The layout's own example: {5, 100, 16383} gives 16382, 16381, 16380 and the bytes 4E 52 03 00, 05 00 FE 3F, 64 00 FD 3F,
  // FF 3F FF FF, then 0xFF.
  const uint8_t* dut1 = PageOf(0, kTablePage, 1);
  // The count and both halves of an entry are 16-bit little-endian, the bad block before its
  // replacement. The bytes after the third entry are 0xFF and not image data, although the table
  // has room for 16.
  EXPECT_EQ(Bytes(dut1, dut1 + 20), (Bytes{0x4E, 0x52, 0x03, 0x00, 0x05, 0x00, 0xFE, 0x3F, 0x64, 0x00, 0xFD, 0x3F,
                                           0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Translate(5), (Phys{5, 16382, 5, 5}));
  EXPECT_EQ(Translate(6), (Phys{6, 6, 6, 6}));
  // Block 7 is bad on socket 2 only, and there 16383 is good, so it is the first candidate. On
  // socket 1 the same 16383 is bad and was skipped.
  EXPECT_EQ(Translate(7), (Phys{7, 7, 16383, 7}));
  // A socket without bad blocks still gets a table, with the signature and a count of zero.
  const uint8_t* clean = PageOf(0, kTablePage, 0);
  EXPECT_EQ(Bytes(clean, clean + 4), (Bytes{0x4E, 0x52, 0x00, 0x00}));
  // Other pages: the image; reads the image also for the table page.
  EXPECT_EQ(Source(0, 40), PageRef::Image(0, 40));
  EXPECT_EQ(Source(1, kTablePage), PageRef::Image(1, kTablePage));
  EXPECT_EQ(ReadSource(0, kTablePage), PageRef::Image(0, kTablePage));
}

TEST_F(MonahansScheme, TheForceOptionLeavesPagesFortyToSixtyTwoErased) {
  for (uint32_t force : {0u, 1u, 2u}) {
    Params params = kR16;
    params.emplace_back(kForceName, force);
    ASSERT_TRUE(StartWith(params, {}).Ok());
    for (uint32_t p : {0u, 39u, 40u, 50u, 62u}) {
      // Only the value 1 switches the option on; 2 behaves like 0. Pages 39 and 40 probe the lower
      // edge, and page 63 must remain the table in each case.
      const PageRef want = force == 1 && p >= 40 ? PageRef::None() : PageRef::Image(0, p);
      EXPECT_EQ(Sources(0, p), (std::array<PageRef, 4>{want, want, want, want})) << force << " page " << p;
    }
    EXPECT_EQ(Source(1, 50), PageRef::Image(1, 50));
    EXPECT_EQ(Source(0, kTablePage), PageRef::Other());
  }
  // Without "Spare area" the spare bytes are the image's.
  ASSERT_TRUE(StartWith({{kReservedName, 16}}, {}).Ok());
  const uint8_t* page = PageOf(0, kTablePage, 2);
  EXPECT_TRUE(std::all_of(page + kit::kMainBytes, page + kit::kPageBytes, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(MonahansScheme, SocketsLeftUnassignedAreReportedAndNeverTranslated) {
  std::vector<uint32_t> seventeen;
  for (uint32_t b = 3; b < 20; ++b) seventeen.push_back(b);
  // Blocks 3 to 18, exactly the reserved count, against 3 to 19 in the list above, which is one
  // too many.
  const std::vector<uint32_t> sixteen(seventeen.begin(), seventeen.end() - 1);
  struct Case {
    const char* name;
    Params params;
    kit::BadBlocks bad;
    uint8_t active;
    std::string line;  // the one report's text; empty: none
    // Bit d stands for socket index d, while the log line counts from the other end: mask 0x04 is
    // DUT2 and mask 0x01 is DUT4.
    uint8_t reported;
    std::array<bool, 4> assigned;
  };
  // With next = 16 the free blocks are 15 to 10 and 0, seven for nine bad ones. In the last case
  // the list has exactly 16 blocks, so the count passes: 100 takes 7999, then 7985 to 7998 use up
  // 7984 and 7983 down to 7971, and 9000 is left with 7970. Those fourteen lie in the reserve
  // themselves, so 9000 is the one reported.
  const Case cases[] = {
      {"R + 1 on DUT 2", kR16, {{{}, {}, seventeen, {}}}, 0x0F,
       "Found too many bad blocks: 17, on DUT2, max allowed is 16 \n", 0x04, {true, true, false, true}},
      {"exactly R", kR16, {{{}, {}, sixteen, {}}}, 0x0F, "", 0, {true, true, true, true}},
      {"an inactive socket", kR16, {{{5}, {}, {}, {}}}, 0x0E, "", 0, {false, true, true, true}},
      // next = R: blocks 15..0 less the listed ones hold too few.
      {"nothing left to count down to",
       {{kReservedName, 16}, {kNextName, 16}},
       {{{}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}}},
       0x0F,
       "Not enough good blocks below block 16 to replace 9 bad blocks on DUT2 \n",
       0x04,
       {true, true, false, true}},
      // next = 8000: the reserve 7984..7999 and its own bad blocks take their turns before 9000.
      {"a replacement below the reserve",
       {{kReservedName, 16}, {kNextName, 8000}},
       {{{100, 7985, 7986, 7987, 7988, 7989, 7990, 7991, 7992, 7993, 7994, 7995, 7996, 7997, 7998, 9000},
         {100, 9000},
         {},
         {}}},
       0x0F,
       "Replacement block 7970 of bad block 9000 lies below the reserved area on DUT4 \n",
       0x01,
       {false, true, true, true}},
  };
  for (const Case& c : cases) {
    sim::CallResult r = StartWith(c.params, c.bad, c.active);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    // An unassigned socket does not make the start fail: the value stays 0 and the problem is told
    // through the fail report alone.
    EXPECT_EQ(r.value, 0) << c.name;
    ASSERT_EQ(FailReports().size(), c.line.empty() ? 0u : 1u) << c.name;
    if (!c.line.empty()) {
      EXPECT_EQ(FailReports()[0].mask, c.reported) << c.name;
      EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(FailReports()[0].data, 1u);
      EXPECT_TRUE(EventLogHas(c.line)) << c.name;
    }
    for (unsigned d = 0; d < 4; ++d) {
      EXPECT_EQ(PageOf(0, kTablePage, d) != nullptr, c.assigned[d]) << c.name << " DUT " << d;
      for (uint32_t b : c.bad[d]) {
        // Blocks at or above ProgBlocks() are never programmed, so the check of translations
        // leaves them out.
        if (b >= ProgBlocks()) continue;
        sim::CallResult t = prog.host.Call("BlockNumTranslate", [&] { Translate(b); });
        ASSERT_TRUE(t.Ok()) << c.name << ": no 40 for block " << b;
        // An inactive socket ends up like one with too many bad blocks: no table and kNone for its
        // bad blocks, only without a report.
        if (!c.assigned[d]) {
          EXPECT_EQ(Translate(b)[d], kNone) << c.name << " DUT " << d << " block " << b;
        }
      }
    }
  }
  // With next = 8000 the reserve inside the device is withheld as well, and DUT 1's 9000 goes to 7998.
  EXPECT_EQ(Translate(9000)[1], 7998u);
  // These values still belong to the last case, whose scheme is the one now running. Socket 1
  // lists just 100 and 9000, so they take 7999 and 7998 and both stay inside the reserve.
  EXPECT_EQ(Translate(100)[1], 7999u);
  // The reserve covers 7984 to 7999, and the last 16 blocks of the device remain withheld although
  // no replacement comes from them.
  for (uint32_t b : {7983u, 7984u, 7999u, 8000u, 16367u, 16368u})
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b == 7983 || b == 8000 || b == 16367) << b;
  EXPECT_EQ(ProgBlocks(), 16368u);
}

TEST_F(MonahansScheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    Params params;
    SchemeSetup setup;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  SchemeSetup plain;
  plain.scheme = kScheme;
  SchemeSetup small = plain;
  small.spare_size = 16;
  small.page_size = 512;
  // Only the main area grows, the spare area keeps its size. The codes start at spare byte 40 and
  // take 24 bytes per 2048 main bytes, so 4096 need 40 + 48 = 88, the number in the message; a
  // 2048-byte page ends at exactly 64.
  SchemeSetup big_main = plain;
  big_main.page_size = 4096;
  // The table needs 4 + 4 * R bytes. R = 511 would fill the 2048-byte page to the last byte and is
  // already refused. The expected lines come from MonahansFamily's constants, so moved code needs
  // no change here as long as these are kept in step.
  const Row rows[] = {
      {"no R", {}, plain, 0, {553, MonahansFamily::kLineReservedMissing, kFile,
                              "Missed Special Feature 'MON: Number of Reserved blocks'"}},
      {"R beyond the device", {{kReservedName, kN + 1}}, plain, 0,
       {553, MonahansFamily::kLineReservedRange, kFile, "the value of 'MON: Number of Reserved blocks' is over range!"}},
      {"R = 511", {{kReservedName, 511}}, plain, 0,
       {553, MonahansFamily::kLineTableSpace, kFile, "No Enough space for the BB table\n"}},
      {"a small page", {{kReservedName, 16}}, small, 0,
       {553, MonahansFamily::kLineLargePage, kFile, "Only Large page devices supportted by this BBM now"}},
      {"next below R", {{kReservedName, 16}, {kNextName, 15}}, plain, 0,
       {553, MonahansFamily::kLineNextBelow, kFile,
        "Invalid setting for \"MON: Next Block of Reserved Area\" (15, below 'MON: Number of Reserved blocks')"}},
      {"codes beyond the spare area", {{kReservedName, 16}, {"Spare area", 1}}, big_main, 0,
       {553, MonahansFamily::kLineCodeSpace, kFile, "Spare area too small for the sector codes (88 bytes needed)"}},
      {"memory refused", {{kReservedName, 16}}, plain, 8,
       {553, MonahansFamily::kLineMemory, kFile, "No Enough memory allocated\n"}},
  };
  for (const Row& row : rows) {
    SchemeSetup s = row.setup;
    s.user_params = row.params;
    EXPECT_EQ(ErrorOf(BuildRow(s, row.refuse_alloc)), row.error) << row.name;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << row.name;
  }
  // The accepted ends of the range: no reserve at all, and 510, whose table takes 2044 bytes.
  for (uint32_t r : {0u, 510u}) {
    SchemeSetup s = plain;
    s.user_params = {{kReservedName, r}};
    EXPECT_TRUE(BuildRow(s).Ok()) << r;
  }

  // 40 without a message: a page out of range, and a replacement beyond the device (next above it).
  ASSERT_TRUE(StartWith({{kReservedName, 16}, {kNextName, kN + 2}}, {{{}, {}, {5}, {}}}).Ok());
  // The countdown starts at kN + 2, so block 5 would go to 16385, beyond the last block 16383. The
  // start does not object; the translation does, and only for a bad block, as block 6 shows.
  sim::CallResult t = prog.host.Call("BlockNumTranslate", [&] { Translate(5); });
  EXPECT_EQ(ErrorOf(t), (RaisedError{40, MonahansFamily::kLineTranslate, kFile, ""}));
  EXPECT_FALSE(t.has_message);
  EXPECT_TRUE(prog.host.Call("BlockNumTranslate", [&] { Translate(6); }).Ok());
  // The first pair is the lowest reserved block, just past the programmable ones; the second is
  // the first page past the end of a block.
  for (std::pair<uint32_t, uint32_t> at : {std::pair<uint32_t, uint32_t>{16368, 0}, {0, 64}}) {
    sim::CallResult p = prog.host.Call("PageDataGet", [&] { Page(at.first, at.second); });
    EXPECT_EQ(ErrorOf(p), (RaisedError{40, MonahansFamily::kLinePageRange, kFile, ""})) << at.first;
  }
}

TEST_F(MonahansScheme, SixteenBitDevicesExchangeTheBytePairs) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.data_width = 16;
  // Page and spare sizes count 16-bit words here, while the window below and the checks count
  // bytes: 1024 words are 2048 bytes, 2112 with the spare area.
  setup.page_size = 1024;
  setup.spare_size = 32;
  setup.user_params = kR16;
  setup.bad = {{{}, {5, 16383}, {}, {}}};
  SetWindow(kit::ImageWindow::Blocks(0, 2, kit::kPagesPerBlk, 2048, 2112));
  ASSERT_TRUE(StartRow(setup).Ok());
  const uint8_t* page = PageOf(0, kTablePage, 1);
  ASSERT_NE(page, nullptr);
  // Both the signature and the numbers are exchanged within each pair: 4E 52 becomes 52 4E, the
  // count 2 becomes 00 02, and 16382 becomes 3F FE. The reader and the code check are told so by
  // their last argument.
  EXPECT_EQ(Bytes(page, page + 12), (Bytes{'R', 'N', 0x00, 0x02, 0x00, 0x05, 0x3F, 0xFE, 0x3F, 0xFF, 0xFF, 0xFF}));
  const monahans_read::Table t = monahans_read::ReadTable(page, 16, true);
  EXPECT_TRUE(t.fault.empty()) << t.fault;
  EXPECT_TRUE(monahans_read::CodesMatch(page, 2048, true));
  EXPECT_TRUE(DebugHas("BBMgr_Monahans::Initialize () m_dev_word_size = #2Byte"));
}

// ---- Whole jobs ----

// Every block on itself, a factory-bad one on its replacement by the rule.
job::Placement MonahansPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log >= kN - 16) return job::kNowhere;
    if (!factory_bad(log)) return log;
    std::vector<uint32_t> bad;
    // All bad blocks of the device are gathered in ascending order, since the position in the list
    // decides the replacement and bad blocks near the top are skipped by the countdown.
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    const std::vector<uint32_t> repl = Replacements(bad);
    for (size_t j = 0; j < bad.size(); ++j)
      if (bad[j] == log) return repl[j];
    return job::kNowhere;
  };
}
// Registered during static initialisation; the comma expression yields true, which each job
// asserts before it starts.
const bool kPlacementRegistered = (job::RegisterPlacement(kScheme, MonahansPlace()), true);

class MonahansJob : public JobHarness, public ::testing::WithParamInterface<bool> {
 protected:
  void RunTableJob(bool forced);
  // Blocks 1.. of the image on their places; block 0 pages 0..62 the image (or erased from 40 on), page 63 the
  // table with its code.
  void ExpectSocket(unsigned dut, const std::vector<uint32_t>& bad, bool forced) {
    // Block 0 comes first in the map and is taken out, because its page 63 holds the table and not
    // the image. The loop below checks it page by page instead.
    job::BlockMap map = Map(dut);
    map.erase(map.begin());
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    const sim::NandChip* chip = prog.Chip(dut);
    // Flushed before the chip's cells are read, so that operations still waiting on the bus are in
    // them.
    prog.bus.Flush();
    uint8_t cells[job::kPageBytes];
    for (uint32_t p = 0; p < kTablePage; ++p) {
      chip->ReadPage(0, p, cells);
      if (forced && p >= 40) {
        // The count is checked rather than the content: a page programmed with nothing but 0xFF
        // would look erased as well.
        ASSERT_EQ(chip->ProgramCount(0, p), 0u) << "DUT " << dut << " page " << p;
        continue;
      }
      ASSERT_EQ(std::memcmp(cells, m_setup.image.Page(0, p), job::kPageBytes), 0) << "DUT " << dut << " page " << p;
    }
    chip->ReadPage(0, kTablePage, cells);
    const monahans_read::Table t = monahans_read::ReadTable(cells, 16);
    EXPECT_TRUE(t.fault.empty()) << "DUT " << dut << ": " << t.fault;
    const std::vector<uint32_t> repl = Replacements(bad);
    Entries want;
    for (size_t j = 0; j < bad.size(); ++j) want.emplace_back(bad[j], bad[j] >= kN - 16 ? 0xFFFF : repl[j]);
    EXPECT_EQ(t.entries, want) << "DUT " << dut;
    EXPECT_TRUE(monahans_read::CodesMatch(cells, job::kMainBytes, false)) << "DUT " << dut;
    // Only the main area behind the 68 table bytes is compared, as the spare area of this page
    // holds the codes checked just above.
    EXPECT_EQ(std::memcmp(cells + 68, m_setup.image.Page(0, kTablePage) + 68, job::kMainBytes - 68), 0);
  }
};

void MonahansJob::RunTableJob(bool forced) {
  ASSERT_TRUE(kPlacementRegistered);
  // The image has blocks 0 to 9, so blocks 3, 5, 6 and 7 are really relocated, while 16383 and
  // 16370 test bad blocks inside the reserve.
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5}, {3, 7, 16383}, {6, 16370}}};
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  s.params = {{kReservedName, 16}, {"Spare area", 1}, {kForceName, forced ? 1u : 0u}};
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 10);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  for (unsigned dut = 0; dut < 4; ++dut) ExpectSocket(dut, bad[dut], forced);
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

TEST_P(MonahansJob, EverySocketGetsItsTableAndItsRelocatedBlocks) { RunTableJob(false); }
TEST_P(MonahansJob, WithTheForceOptionPagesFortyToSixtyTwoOfBlockZeroStayErased) { RunTableJob(true); }

TEST_P(MonahansJob, ASocketWithOneBadBlockTooManyIsReportedAndTheOthersProgram) {
  ASSERT_TRUE(kPlacementRegistered);
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  s.params = {{kReservedName, 16}, {"Spare area", 1}};
  // Blocks 3 to 19, seventeen for a reserve of 16; the image has 24 blocks and so reaches past
  // them.
  for (uint32_t b = 3; b < 20; ++b) s.bad[2].push_back({b});
  s.bad[1].push_back({4});
  s.image = job::Image(0, 24);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  // The job must pass over the unassigned socket without the translation error 40, in each
  // operation that ran.
  for (const auto& op : Ran()) EXPECT_NE(op.result.code, 40u) << op.op;
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x04u);
  EXPECT_TRUE(EventLogHas("Found too many bad blocks: 17, on DUT2, max allowed is 16 \n"));
  for (unsigned dut : {0u, 1u, 3u})
    ExpectSocket(dut, dut == 1 ? std::vector<uint32_t>{4} : std::vector<uint32_t>{}, false);
  // The socket is left out of block 0 and of its good blocks too, not just of the bad ones without
  // a replacement.
  for (uint32_t b = 0; b < 24; ++b) ASSERT_EQ(prog.Chip(2)->ProgramCount(b, 0), 0u) << "DUT 2 block " << b;
}

// Each TEST_P runs twice, with the job's accelerated setting off and on, and both paths must leave
// the same cells.
INSTANTIATE_TEST_SUITE_P(BothPaths, MonahansJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace filesystem_monahans_test

// Schemes 142 "FlashFX Pro 3.0 with MarvelECC" and 141 "TI X-Loader and FFX3.0": the reserve map filled by the
// pair walk (read back with a reader of its own and checked against a model written from the walk), the sector
// codes of the BBM page, the boot images with their padding, the partition header, errors, and whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/FfxBbmPageReader.h"
#include "support/JobHarness.h"
#include "support/MonahansTableReader.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace filesystem_ffx3_walk_test {

using kit::Bytes;

constexpr uint32_t kMv = 142;
constexpr uint32_t kTi = 141;
constexpr uint32_t kN = kit::kDevBlocks;
// Serves both as "no block" in a translation and as the value of an unused map entry, which reads
// back as the same 32 bits.
constexpr uint32_t kNone = 0xFFFFFFFFu;
using List = std::vector<uint32_t>;

// ---- The walk, written from the layout with its running entry index ----

struct Walk {
  // Entry i describes the device's block kN - 1 - i, counted down from the top of the reserve, so
  // the position alone carries the block number. Entries the walk doesn't reach stay kFree.
  std::vector<uint32_t> map = std::vector<uint32_t>(504, ffx_read::kFree);
  // After a failure this still holds what was placed up to that point, so look at fails first. The
  // reserve's first block can appear as a key too, although it is no user block.
  std::map<uint32_t, uint32_t> repl;  // user block -> replacement
  // The pair's lower block, home of the first BBM copy; the second copy is one block above. It
  // stays kNone if no pair was found, but is set when the walk fails later, on the replacements.
  uint32_t lower = kNone;
  bool fails = false;  // the reserve cannot hold the socket: reported, no map
};

// Bit 31 is set only where the low 31 bits hold an even number of ones, so the whole word ends up
// odd. 35 has three ones and stays 0x23; 36 has two and becomes 0x80000024; 0 becomes 0x80000000.
uint32_t OddParity31(uint32_t v) {
  v &= 0x7FFFFFFFu;
  return ffx_read::OddOnes(v) ? v : v | 0x80000000u;
}

// Takes a list of distinct bad blocks and makes two passes. The first goes down from the top of
// the device to find two adjacent good blocks for the BBM pages; the second goes up through the
// bad blocks and hands out the blocks below the pair in falling order. k runs on from one pass
// into the next, which keeps the entries in step with the blocks they describe.
Walk ExpectWalk(List list, uint32_t r, uint32_t user_start = 0, bool relative = false) {
  // Sorts the by-value copy, so callers may join ranges in whatever order. Unsorted, the first
  // pass would stop too early at a block outside the pair, and the second at one above the
  // reserve's start.
  std::sort(list.begin(), list.end());
  Walk w;
  const uint32_t first = kN - r;
  uint32_t k = 0, upper = kN - 1, lower = kN - 2;
  for (size_t i = list.size(); i > 0; --i) {
    const uint32_t b = list[i - 1];
    if (b == upper) {
      // A bad upper block costs only itself: with 16383 bad the pair slides by one to 16382 and
      // 16381.
      w.map[k++] = ffx_read::kBadReserved;
      upper -= 1;
    } else if (b == lower) {
      // A bad lower block costs two entries, because the good block above it is given up as well.
      // With 16382 bad, 16383 and 16382 are both marked and the pair drops to 16381 and 16380.
      w.map[k++] = ffx_read::kBadReserved;
      w.map[k++] = ffx_read::kBadReserved;
      upper -= 2;
    } else {
      // The list is read downward, so the first bad block outside the candidate pair lies below
      // it, and so do the rest.
      break;
    }
    lower = upper - 1;
    // Checked after each step, since a pair reaching below the reserve would take a user block.
    // The comma sets the flag first and then returns w, with lower still kNone.
    if (lower < first) return w.fails = true, w;
  }
  w.map[k++] = ffx_read::kBbm;
  w.map[k++] = ffx_read::kBbm;
  w.lower = lower;
  uint32_t p = 0, nf = 0;
  // The reserve's first block is included (<=, not <): it gets no replacement entry, but bad
  // blocks met while looking for its candidate still have to be marked.
  for (uint32_t j = 0; j < list.size() && list[j] <= first; ++j) {
    const uint32_t b = list[j];
    if (b < user_start) {
      // Blocks below user_start have no place in the map and must not use up a candidate, so nf
      // takes them out of the index j again. With {3, 200, 201, 16383} and a start of 165, block
      // 200 has j = 1 and nf = 1 and gets the first block below the pair.
      ++nf;
      continue;
    }
    // Counts down from the pair by one for each replacement already given and one for each bad
    // reserve block stepped over. For {5, 16382} the pair is 16381 and 16380, so block 5 gets
    // 16380 - 1 = 16379.
    int64_t c = int64_t(lower) - 1 - (j - nf) - p;
    for (size_t i = list.size(); i > 0; --i)
      if (int64_t(list[i - 1]) == c) {
        // One downward pass is enough for a run of adjacent bad blocks, because c drops by one
        // just before the list moves on to its next lower number. p keeps the count for the blocks
        // that follow.
        ++p;
        --c;
        w.map[k++] = ffx_read::kBadReserved;
      }
    if (c < int64_t(first)) {
      // Running out is a failure only if a user block is left without a home. With 1 to 381 and
      // 16000 bad, block 381 gets 16001; the candidate for 16000 is then 16000 itself, which is
      // marked, and c falls to 15999 without a failure.
      if (b < first) w.fails = true;
      break;
    }
    w.repl[b] = uint32_t(c);
    // The entry names the replaced block, either by its device number with the kReplaces bit or
    // counted from user_start with the parity bit.
    if (b < first) w.map[k++] = relative ? OddParity31(b - user_start) : ffx_read::kReplaces | b;
  }
  return w;
}

// Unsigned arithmetic wraps, so a step of uint32_t(-2) counts down: 16382, 16380 and so on.
List Range(uint32_t from, uint32_t count, uint32_t step = 1) {
  List out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(from + i * step);
  return out;
}
List Join(List a, const List& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class WalkScheme : public SchemeKit {
 protected:
  // The socket's BBM pages carry the walk's map; its blocks translate as the walk places them.
  void ExpectSocket(unsigned d, const Walk& w, uint32_t e, const char* name) {
    // e is the logical number of the first BBM copy and e + 1 that of the second. A failed ASSERT
    // leaves only this helper, so the calling test goes on; the trace tells which socket it was.
    SCOPED_TRACE(std::string(name) + ", DUT " + std::to_string(d));
    if (w.fails) {
      // A failed socket has neither a page nor a block for its BBM copy. The model's map and
      // replacements are incomplete then and are not compared.
      EXPECT_EQ(PageOf(e, 0, d), nullptr);
      EXPECT_EQ(Translate(e)[d], kNone);
      return;
    }
    for (unsigned copy = 0; copy < 2; ++copy) {
      const uint8_t* page = PageOf(e + copy, 0, d);
      ASSERT_NE(page, nullptr);
      const ffx_read::BbmPage p = ffx_read::ReadBbmPage(page, kit::kMainBytes, kit::kPageBytes);
      EXPECT_TRUE(p.fault.empty()) << p.fault;
      // Both copies carry the same map; the flag is what tells the first from the second.
      EXPECT_EQ(p.copy_flag, copy == 0 ? 0u : 0xFFFFu);
      EXPECT_EQ(p.map, w.map);
      // The first copy goes to the lower block of the pair, the second to the upper one.
      EXPECT_EQ(Translate(e + copy)[d], w.lower + copy);
    }
    for (const auto& r : w.repl)
      if (r.first < e) {
        // The filter drops the reserve's first block: the walk may record it, but as a logical
        // number it equals e, which is the first BBM copy.
        EXPECT_EQ(Translate(r.first)[d], r.second) << "block " << r.first;
      }
  }
};

// ---- 142 ----

TEST_F(WalkScheme, MarvellPairWalkPlacesThePairAndTheReplacements) {
  // One case per socket: a bad lower block, a bad block below the pair, a bad upper block, and a
  // clean socket.
  const kit::BadBlocks bad = {{{5, 16382}, {5, 16379}, {5, 16383}, {}}};
  SchemeSetup s;
  s.scheme = kMv;
  s.bad = bad;
  ASSERT_TRUE(Start(s).Ok());
  // 16384 less the reserve of 384 gives 16000 user blocks, and the two BBM blocks follow them.
  EXPECT_EQ(ProgBlocks(), 16002u);
  EXPECT_TRUE(FailReports().empty());
  for (unsigned d = 0; d < 4; ++d) ExpectSocket(d, ExpectWalk(bad[d], 384), 16000, "lists");
  // The layout's examples.
  EXPECT_EQ(Translate(5), (Phys{16379, 16381, 16380, 5}));
  // The first socket gives up 16383 and 16382 and starts its pair at 16380; the third loses only
  // 16383 and starts at 16381.
  EXPECT_EQ(Translate(16000), (Phys{16380, 16382, 16381, 16382}));
  const ffx_read::BbmPage dut0 = ffx_read::ReadBbmPage(PageOf(16000, 0, 0), kit::kMainBytes, kit::kPageBytes);
  // Two entries for the blocks given up, two for the BBM pair, then block 5 with bit 31 set. The
  // sixth entry shows that nothing follows.
  EXPECT_EQ(List(dut0.map.begin(), dut0.map.begin() + 6),
            (List{0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000005, kNone}));
  const ffx_read::BbmPage dut1 = ffx_read::ReadBbmPage(PageOf(16000, 0, 1), kit::kMainBytes, kit::kPageBytes);
  EXPECT_EQ(List(dut1.map.begin(), dut1.map.begin() + 6), (List{0x7FFFFFFF, 0x7FFFFFFF, 0x80000005, kNone, kNone, kNone}))
      << "the bad block 16379 is never met";
  // rfind from position 0 returns 0 only for a line that starts with the text, so npos means no
  // line begins with it.
  for (const std::string& l : EventLog()) EXPECT_EQ(l.rfind("RBA area bad blocks", 0), std::string::npos) << l;
}

TEST_F(WalkScheme, MarvellCodesFillSpareBytesFortyToSixtyThree) {
  SchemeSetup s;
  s.scheme = kMv;
  s.bad = {{{}, {5, 16382}, {}, {}}};
  ASSERT_TRUE(Start(s).Ok());
  for (unsigned d : {0u, 1u})
    for (unsigned copy = 0; copy < 2; ++copy) {
      const uint8_t* page = PageOf(16000 + copy, 0, d);
      ASSERT_NE(page, nullptr);
      // Four sectors of 512 bytes with 6 code bytes each take 24 bytes, which is spare bytes 40 to
      // 63; the 40 bytes before them stay erased.
      EXPECT_TRUE(monahans_read::CodesMatch(page, kit::kMainBytes, false)) << "DUT " << d << " copy " << copy;
      EXPECT_TRUE(std::all_of(page + 2048, page + 2048 + 40, [](uint8_t b) { return b == 0xFF; }));
    }
  // Sectors 1..3 of a clean socket are all 0xFF: their codes are zero.
  const uint8_t* clean = PageOf(16000, 0, 0);
  // Code bytes 40 to 45 belong to sector 0, which isn't blank even here because of the header and
  // the two BBM entries. The check therefore starts at 46.
  EXPECT_TRUE(std::all_of(clean + 2048 + 46, clean + 2112, [](uint8_t b) { return b == 0x00; }));
  EXPECT_EQ(monahans_read::CodeModel(Bytes(512, 0x00).data(), 1), 0u);

  // A 16-bit device: the codes of the exchanged page, bytes exchanged in pairs.
  SchemeSetup w16 = s;
  w16.data_width = 16;
  // The setup counts 16-bit words, 1024 + 32, while the window and the readers below take bytes,
  // 2048 and 2112.
  w16.page_size = 1024;
  w16.spare_size = 32;
  SetWindow(kit::ImageWindow::Blocks(0, 2, kit::kPagesPerBlk, 2048, 2112));
  ASSERT_TRUE(StartRow(w16).Ok());
  const uint8_t* page = PageOf(16000, 0, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(monahans_read::CodesMatch(page, 2048, true));
  EXPECT_EQ(ffx_read::ReadBbmPage(page, 2048, 2112, true).map, ExpectWalk({5, 16382}, 384).map);

  // Too small a spare area for the codes.
  SchemeSetup small = s;
  small.page_size = 2048;
  small.spare_size = 48;
  EXPECT_EQ(ErrorOf(BuildRow(small)), (RaisedError{553, 45, "BBMgr_Datalight_v3_MVECC",
                                                   "Spare area of 48 bytes too small for the sector codes (64 bytes "
                                                   "needed)"}));
}

TEST_F(WalkScheme, AReserveThePairWalkExhaustsFailsTheSocket) {
  // Each bad lower block of the pair gives up the good block above it.
  const List lowers = Range(16382, 100, static_cast<uint32_t>(-2));
  // The 100 bad lower blocks push the pair down to 16183 and 16182. That leaves 16000 to 16181,
  // 182 blocks for 200 bad user blocks, so the walk fails at the 183rd. The 300 in the message is
  // the length of this list.
  const List exhausted = Join(Range(1000, 200), lowers);  // 200 + 200 given up + 2 > 384
  // The bad blocks are 16000, 16002 and so on up to 16382, each the lower half of a candidate
  // pair. After the last one the lower block would be 15998, below the reserve.
  const List no_pair = Range(16000, 192, 2);              // the pair walks out of the reserve
  const List fits = Join(Range(1, 381), {16000});         // the reserve's first block needs no replacement
  struct Case {
    const char* name;
    kit::BadBlocks bad;
    std::string line;
    // One bit per socket, bit 0 for the first; 0 means that no report is expected.
    uint8_t reported;
  };
  const Case cases[] = {
      {"exhausted", {{{}, exhausted, {9}, {}}}, "Reserved block array too small, need:300 blocks on DUT2 \n", 0x02},
      {"no pair", {{{}, {}, {}, no_pair}}, "No free pair of reserved blocks for the BBM blocks on DUT4 \n", 0x08},
      {"first reserve block bad", {{fits, {}, {}, {}}}, "", 0},
  };
  for (const Case& c : cases) {
    SchemeSetup s;
    s.scheme = kMv;
    s.bad = c.bad;
    Fresh();
    ASSERT_TRUE(Start(s).Ok()) << c.name;
    std::vector<uint8_t> masks;
    for (const sim::FailReport& f : FailReports()) masks.push_back(f.mask);
    // Comparing the whole list also proves that a socket is reported once and that the other
    // sockets stay silent.
    EXPECT_EQ(masks, c.reported ? std::vector<uint8_t>{c.reported} : std::vector<uint8_t>{}) << c.name;
    if (!c.line.empty()) {
      EXPECT_TRUE(EventLogHas(c.line)) << c.name;
    }
    for (unsigned d = 0; d < 4; ++d) {
      const Walk w = ExpectWalk(c.bad[d], 384);
      // Ties the model to the table: the walk must fail on exactly the sockets whose bit is set.
      EXPECT_EQ(w.fails, (c.reported & (1u << d)) != 0) << c.name << " DUT " << d;
      ExpectSocket(d, w, 16000, c.name);
      if (w.fails)
        for (uint32_t b : c.bad[d])
          if (b < 16000) {
            // Once the walk fails, the socket's bad user blocks get no replacement at all, not
            // even those that were placed before the reserve ran out.
            EXPECT_EQ(Translate(b)[d], kNone) << c.name;
          }
      for (const auto& r : w.repl) EXPECT_GE(r.second, 16000u) << c.name << ": a replacement in the reserve";
    }
  }
}

// ---- 141 ----

class TiScheme : public WalkScheme {
 protected:
  // Four blocks fewer in the reserve than with scheme 142, so the BBM copies begin at 16004
  // instead of 16000.
  static constexpr uint32_t kQ = 380;
  static constexpr uint32_t kE = kN - kQ;  // 16004
};

TEST_F(TiScheme, DefaultsDescribeThePartitionInTheHeader) {
  SchemeSetup s;
  s.scheme = kTi;
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_TRUE(EventLogHas("1st ptn, start at blk #0, total #52 blks\n"));
  EXPECT_TRUE(EventLogHas("2nd ptn, start at blk #53, total #56 blks\n"));
  EXPECT_TRUE(EventLogHas("FFX ptn, start at blk #165\n"));
  for (const std::string& l : EventLog()) EXPECT_EQ(l.rfind("Max user data size", 0), std::string::npos);
  EXPECT_EQ(ProgBlocks(), kE + 2) << "the layout reserves the header's Q blocks";
  EXPECT_EQ(ReadBlocks(), kE);
  EXPECT_FALSE(scheme->HasSpecialBBmark());
  const uint8_t* page = PageOf(kE, 0, 0);
  ASSERT_NE(page, nullptr);
  // The low bytes come first: 16384 - 165 - 380 = 15839 = 0x3DDF has twelve ones, so the parity
  // bit makes it 0x80003DDF. The zero after it becomes 0x8000 in the same way.
  EXPECT_EQ(Bytes(page + 8, page + 14), (Bytes{0xDF, 0x3D, 0x00, 0x80, 0x00, 0x80}));
  // 380 = 0x17C has six ones, an even number, so bit 15 is set and the stored value is 0x817C. The
  // masks below strip such bits before comparing.
  EXPECT_EQ(Bytes(page + 26, page + 28), (Bytes{0x7C, 0x81}));
  const ffx_read::BbmPage p = ffx_read::ReadBbmPage(page, kit::kMainBytes, kit::kPageBytes);
  EXPECT_TRUE(p.fault.empty()) << p.fault;
  EXPECT_TRUE(p.spare_erased);
  EXPECT_EQ(p.reserve & 0x7FFF, kQ);
  EXPECT_EQ(p.data_blocks & 0x7FFFFFFF, kN - 165 - kQ);
  // Padding deselected, without data and without a block; the images and the file system in place.
  for (uint32_t b : {52u, 109u, 130u, 164u}) {
    EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, b)) << b;
    EXPECT_EQ(Translate(b), (Phys{kNone, kNone, kNone, kNone})) << b;
    EXPECT_EQ(Sources(b, 0), (std::array<PageRef, 4>{})) << b;
  }
  for (uint32_t b : {0u, 51u, 53u, 108u, 165u, 16003u}) {
    EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, b)) << b;
    EXPECT_EQ(Translate(b), (Phys{b, b, b, b})) << b;
  }
  EXPECT_EQ(Source(3, 7), PageRef::Image(3, 7));
  EXPECT_EQ(Translate(kE), (Phys{16382, 16382, 16382, 16382}));

  // "BB: max allowed" set to Q gives the same layout: it stays the list limit only.
  SchemeSetup q = s;
  q.blk_bad_max = kQ;
  // Copied out before the second setup starts, so the comparison doesn't rest on a pointer into
  // the first one.
  const Bytes before(page, page + kit::kPageBytes);
  ASSERT_TRUE(StartRow(q).Ok());
  EXPECT_EQ(ProgBlocks(), kE + 2);
  EXPECT_EQ(Bytes(PageOf(kE, 0, 0), PageOf(kE, 0, 0) + kit::kPageBytes), before);
}

// Each image takes the good blocks of its own region in order, so a bad block shifts the rest of
// that image up and leaves the other alone. With block 3 bad, logical 3 goes to 4 and 51 goes to
// 52. Two bad blocks among the 53 of image 1 leave 51 for 52, and 57 among the 112 of image 2
// leave 55 for 56: both are reported.
TEST_F(TiScheme, BootImagesMoveIntoTheirPaddingOnly) {
  struct Case {
    const char* name;
    List bad;  // on DUT 0
    kit::Params params;
    std::vector<std::pair<uint32_t, uint32_t>> placed;  // logical -> physical on DUT 0
    std::string report;                                 // empty: none
  };
  const Case cases[] = {
      {"{3}", {3}, {}, {{0, 0}, {2, 2}, {3, 4}, {51, 52}, {53, 53}, {108, 108}}, ""},
      {"{52, 60}", {52, 60}, {}, {{51, 51}, {53, 53}, {59, 59}, {60, 61}, {108, 109}}, ""},
      {"{53}", {53}, {}, {{51, 51}, {53, 54}, {108, 109}}, ""},
      {"{164}", {164}, {}, {{108, 108}}, ""},
      {"{3, 52}", {3, 52}, {}, {},
       "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT4 \n"},
      {"57 in image 2", Range(60, 57), {}, {},
       "There are too many bad blocks in Image 2 on the device need:57 blocks of padding on DUT4 \n"},
      {"below image 1", {1}, {{"TI Parition: 1st Image Start Block", 2}, {"TI Partition: 1st Image Code Size (blocks)", 50}},
       {}, "There are 1 bad blocks below Image 1 on the device on DUT4 \n"},
      {"moved starts", {10}, {{"TI Parition: 1st Image Start Block", 8}, {"TI Partition: 1st Image Code Size (blocks)", 40},
                              {"TI Partition: 2nd Image Start Block", 50}},
       {{0, 0}, {7, 7}, {8, 8}, {9, 9}, {10, 11}, {47, 48}, {50, 50}}, ""},
  };
  for (const Case& c : cases) {
    SchemeSetup s;
    s.scheme = kTi;
    s.bad[0] = c.bad;
    // A second socket with a bad file-system block shows that a failure on the first doesn't
    // disturb its walk.
    s.bad[2] = {200};
    s.user_params = c.params;
    ASSERT_TRUE(StartRow(s).Ok()) << c.name;
    for (const auto& pl : c.placed) EXPECT_EQ(Translate(pl.first)[0], pl.second) << c.name << " logical " << pl.first;
    if (c.report.empty()) {
      EXPECT_TRUE(FailReports().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(FailReports().size(), 1u) << c.name;
    // Mask bit 0 is the first socket, while these boot-image messages count down and call it DUT4.
    // The job test below meets the second socket as DUT3.
    EXPECT_EQ(FailReports()[0].mask, 0x01) << c.name;
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ) << c.name;
    EXPECT_TRUE(EventLogHas(c.report)) << c.name;
    EXPECT_EQ(Translate(20)[0], kNone) << c.name << ": the reported socket gets no block";
    EXPECT_EQ(PageOf(kE, 0, 0), nullptr) << c.name;
    EXPECT_EQ(Translate(20)[1], 20u) << c.name << ": the others go on";
    ExpectSocket(2, ExpectWalk({200}, kQ, 165, true), kE, c.name);
  }
}

TEST_F(TiScheme, ReplacementEntriesArePartitionRelativeWithOddParity) {
  // The third socket's list also puts a bad block right below the pair: 16381 is the first
  // candidate, is marked and skipped, and block 170 gets 16380.
  const kit::BadBlocks bad = {{{3, 200, 201, 16383}, {100, 16382}, Join(Range(170, 300), {16381}), {}}};
  SchemeSetup s;
  s.scheme = kTi;
  s.bad = bad;
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_TRUE(FailReports().empty());
  for (unsigned d = 0; d < 4; ++d) ExpectSocket(d, ExpectWalk(bad[d], kQ, 165, true), kE, "lists");
  const ffx_read::BbmPage p = ffx_read::ReadBbmPage(PageOf(kE, 0, 0), kit::kMainBytes, kit::kPageBytes);
  // 16383 bad: the pair 16382, 16381; 200 - 165 = 35 (odd), 201 - 165 = 36 (even: bit 31 set).
  EXPECT_EQ(List(p.map.begin(), p.map.begin() + 6),
            (List{0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x00000023, 0x80000024, kNone}));
  EXPECT_EQ(Translate(200)[0], 16380u);
  EXPECT_EQ(Translate(201)[0], 16379u);
  EXPECT_EQ(Translate(3)[0], 4u) << "a boot-image block takes no replacement";
  // Block 100 lies in image 2, so it shifts by one like the boot block above instead of taking a
  // reserve block.
  EXPECT_EQ(Translate(100)[1], 101u);
}

// The sizes are the first that cross a border: 0 + 54 passes 53, and 53 + 113 = 166 passes 165. An
// image of 500 blocks puts the BBM blocks at 500 - 380 = 120, below the file system's start.
TEST_F(TiScheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    kit::Params params;
    std::optional<uint32_t> img_blocks;
    RaisedError error;
  };
  const char* kFile = "BBMgr_TI_XL_FFX3";
  const Row rows[] = {
      {"10, 10, 165", {{"TI Parition: 1st Image Start Block", 10}, {"TI Partition: 2nd Image Start Block", 10}}, {},
       {553, 118, kFile, "Image 1 followed by 2 then File System"}},
      {"FS before image 2", {{"TI Partition: FS Image Start Block", 40}}, {},
       {553, 118, kFile, "Image 1 followed by 2 then File System"}},
      {"image 1 too long", {{"TI Partition: 1st Image Code Size (blocks)", 54}}, {},
       {553, 124, kFile, "Image 1 (54 blks from 0) overlaps Image 2 (from 53)"}},
      {"image 2 too long", {{"TI Partition: 2nd Image Code Size (blocks)", 113}}, {},
       {553, 124, kFile, "Image 2 (113 blks from 53) overlaps the File System (from 165)"}},
      {"FS beyond the image", {{"TI Partition: FS Image Start Block", 20000}}, {},
       {553, 131, kFile, "File System start (20000) beyond the image (16384 blks)"}},
      {"FS at the BBM blocks", {}, 500u, {553, 131, kFile, "File System start (165) not below the BBM blocks (120)"}},
  };
  for (const Row& row : rows) {
    SchemeSetup s;
    s.scheme = kTi;
    s.user_params = row.params;
    s.img_blocks = row.img_blocks;
    EXPECT_EQ(ErrorOf(BuildRow(s)), row.error) << row.name;
  }
  SchemeSetup s;
  s.scheme = kTi;
  EXPECT_EQ(ErrorOf(BuildRow(s, 1)), (RaisedError{553, 141, kFile, "No enough memory for the boot image map (65536 bytes)"}));
  ASSERT_TRUE(BuildRow(s).Ok());
  // kE and kE + 1 are the two BBM copies, so kE + 2 asks for copy 2, the first index out of range.
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { Page(kE + 2, 0); })),
            (RaisedError{32, 71, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0"}));
}

// ---- Whole jobs ----

// Where the walk and the image runs put each logical block, from the layout.
job::Placement WalkPlace(uint32_t r, uint32_t user_start, uint32_t e) {
  return [=](uint32_t log, const std::function<bool(uint32_t)>& bad) -> uint32_t {
    List list;
    for (uint32_t b = 0; b < kN; ++b)
      if (bad(b)) list.push_back(b);
    if (user_start != 0 && log < user_start) {
      // Image 1: logical 0..51 on the good blocks of [0, 53); image 2: 53..108 on those of [53, 165).
      const bool one = log < 53;
      const uint32_t first = one ? 0 : 53, count = one ? 52 : 56, limit = one ? 53 : 165;
      // Padding has a logical number but no content, so it is placed nowhere, even on a clean
      // socket.
      if (log - first >= count) return job::kNowhere;
      for (uint32_t b = first, k = first; b < limit; ++b) {
        if (bad(b)) continue;
        // k is the logical number that the next good block takes. With block 3 bad, b = 3 is
        // skipped and b = 4 meets k = 3, so logical 3 lands on 4.
        if (k++ == log) return b;
      }
      return job::kNowhere;
    }
    // The BBM blocks count as nowhere here; ExpectBbm checks them through the walk's lower block
    // instead.
    if (log >= e) return job::kNowhere;
    if (!bad(log)) return log;
    const Walk w = ExpectWalk(list, r, user_start, user_start != 0);
    if (w.fails) return job::kNowhere;
    auto it = w.repl.find(log);
    return it == w.repl.end() ? job::kNowhere : it->second;
  };
}

class WalkJob : public JobHarness, public ::testing::WithParamInterface<bool> {
 protected:
  // The BBM copies on the chip carry the walk's map and the replacements its entries name hold their blocks.
  void ExpectBbm(unsigned dut, const Walk& w, const job::Image& data, bool codes) {
    prog.bus.Flush();
    uint8_t cells[job::kPageBytes];
    for (unsigned copy = 0; copy < 2; ++copy) {
      prog.Chip(dut)->ReadPage(w.lower + copy, 0, cells);
      const ffx_read::BbmPage p = ffx_read::ReadBbmPage(cells, job::kMainBytes, job::kPageBytes);
      EXPECT_TRUE(p.fault.empty()) << "DUT " << dut << ": " << p.fault;
      EXPECT_EQ(p.map, w.map) << "DUT " << dut;
      if (codes) {
        EXPECT_TRUE(monahans_read::CodesMatch(cells, job::kMainBytes, false)) << "DUT " << dut;
      }
    }
    for (const auto& r : w.repl) {
      // A replaced block is compared only if the job programmed it. A sample of its pages, 21
      // apart, stands for the whole block.
      if (!data.Holds(r.first)) continue;
      for (uint32_t pg = 0; pg < job::kPages; pg += 21) {
        prog.Chip(dut)->ReadPage(r.second, pg, cells);
        EXPECT_EQ(std::memcmp(cells, data.Page(r.first, pg), job::kPageBytes), 0)
            << "DUT " << dut << " block " << r.first << " on " << r.second;
      }
    }
  }
};

TEST_P(WalkJob, MarvellEverySocketGetsItsDataAndItsBbmPages) {
  const std::array<List, 4> bad = {{{5, 16382}, {5, 16379}, {5, 16383}, {}}};
  job::Setup s;
  s.scheme = kMv;
  s.placement = WalkPlace(384, 0, 16000);
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  // Keeps the data image, since the next line replaces it with the two BBM blocks and ExpectBbm
  // still needs it for the replaced blocks. Power stays on between the two runs; the second one
  // ends with powerdown.
  const job::Image data = m_setup.image;
  m_setup.image = job::Image(16000, 2);
  ASSERT_TRUE(Run({"program", "verify", "powerdown"}));
  for (unsigned dut = 0; dut < 4; ++dut) ExpectBbm(dut, ExpectWalk(bad[dut], 384), data, true);
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

TEST_P(WalkJob, XLoaderImagesShiftIntoTheirPaddingAndTheFileSystemIsMapped) {
  constexpr uint32_t kE = 16004;
  // The first socket shifts image 1 by one block. The second has one bad block too many for image
  // 1 and drops out. The third shifts image 2 and replaces block 200 with 16380, below its pair on
  // 16382 and 16381.
  const std::array<List, 4> bad = {{{3}, {3, 52}, {60, 200, 16383}, {}}};
  job::Setup s;
  s.scheme = kTi;
  s.placement = WalkPlace(380, 165, kE);
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 112);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x02u);
  EXPECT_TRUE(EventLogHas("There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"));
  for (unsigned dut : {0u, 2u, 3u}) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  prog.bus.Flush();
  // The padding is programmed only where an image moved into it.
  for (unsigned dut = 0; dut < 4; ++dut) {
    // Only the first socket pushes logical 51 onto 52, and only the third pushes 108 onto 109.
    // Elsewhere, programming these blocks would mean that padding was written.
    EXPECT_EQ(prog.Chip(dut)->ProgramCount(52, 0) != 0, dut == 0) << "DUT " << dut;
    EXPECT_EQ(prog.Chip(dut)->ProgramCount(109, 0) != 0, dut == 2) << "DUT " << dut;
    for (uint32_t b = 110; b < 165; ++b) ASSERT_EQ(prog.Chip(dut)->ProgramCount(b, 0), 0u) << "DUT " << dut << " " << b;
  }
  // The dropped socket must stay unprogrammed in the blocks sampled here, including those that are
  // good.
  for (uint32_t b = 0; b < 112; b += 7) ASSERT_EQ(prog.Chip(1)->ProgramCount(b, 0), 0u) << "DUT 1 block " << b;

  m_setup.image = job::Image(165, 40);
  ASSERT_TRUE(Run({"program", "verify"}));
  for (unsigned dut : {0u, 2u, 3u}) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  const job::Image data = m_setup.image;
  m_setup.image = job::Image(kE, 2);
  ASSERT_TRUE(Run({"program", "verify", "powerdown"}));
  for (unsigned dut : {0u, 2u, 3u}) ExpectBbm(dut, ExpectWalk(bad[dut], 380, 165, true), data, false);
  // Still the one report from the first run: the file-system and BBM runs add none.
  EXPECT_EQ(prog.host.FailReports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, WalkJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

TEST(FfxWalkProgsim, EachSchemeRunsAJobWithItsParameters) {
  // The process id keeps test processes that run at the same time from sharing the file.
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_ffx_walk_image.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":8").status, 0);
  struct Run {
    const char* id;
    std::string params;
    std::string name;
  };
  const Run runs[] = {
      {"210", "--param 'ECC1 store from=20' --param 'Block Status Position=5'", "Datalight FlashFX Pro 4.1"},
      {"212", "--param 'OMAP ECC Block Cnt=2' --param 'ECC store from=10'", "FlashFX Pro 4.1 with OMAP"},
      {"142", "", "FlashFX Pro 3.0 with MarvelECC"},
      {"141", "--param 'TI Parition: 1st Image Start Block=1' --param 'TI Partition: 1st Image Code Size (blocks)=4'",
       "TI X-Loader and FFX3.0"},
  };
  for (const Run& r : runs) {
    const kit::ProgsimRun job = kit::Progsim(std::string("--param 'Bad block handling type=") + r.id + "' " + r.params +
                                             " --image " + image +
                                             " --bad 4:3,16382 --ops powerup,erase,program,verify,powerdown");
    // EXPECT rather than ASSERT, so a failing scheme neither hides the ones after it nor skips the
    // removal of the file.
    EXPECT_EQ(job.status, 0) << job.out;
    EXPECT_NE(job.out.find("Bad blocking scheme = " + r.name), std::string::npos) << job.out;
    EXPECT_NE(job.out.find("job passed: 4 sockets programmed and verified"), std::string::npos) << job.out;
  }
  std::remove(image.c_str());
}

}  // namespace filesystem_ffx3_walk_test

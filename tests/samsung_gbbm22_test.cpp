// Schemes 95 "GBBM v2.2 for SMD Image Format", 112 "AMAX GBBM v2.2" and 77 "Samsung GBBM2.2 For PIA File": six
// special blocks per socket, the replacements, the control sectors read back with a reader of their own
// (support/ReservedAreaReader.h) and every spare code checked against a bit-by-bit model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/ReservedAreaChecks.h"
#include "support/ReservedAreaReader.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace samsung_gbbm22_test {

using kit::Params;
using kit::With;
using kit::Without;
using rba_read::IsHeader;
using rba_read::MapEntries;
using rba_read::Part;
using rba_read::SetOf;
using rba_read::kParts;

constexpr uint32_t kSmd = 95;
constexpr uint32_t kAmax = 112;
constexpr uint32_t kPia = 77;
constexpr uint32_t kN = kit::kDevBlocks;
// Most tests: data blocks 16300..16363 (logical 0..63), locked below 16330, RBA 16364..16383.
constexpr uint32_t kRbaCount = 20;
constexpr uint32_t kRba = kN - kRbaCount;
constexpr uint32_t kUba = 16300;
constexpr uint32_t kUnlocked = 16330;
// Number of data blocks, 64 here, and so also the logical number of the first special block: the
// tests address special block k as logical block kData + k.
constexpr uint32_t kData = kRba - kUba;
// The order is the logical order behind the data blocks, and the values index Model::special.
// Reordering them would change which block each expectation below looks at.
enum Special : uint32_t { kBlank1, kBlank2, kUpcb1, kUpcb2, kLpcb1, kLpcb2 };

// Gives the source name expected in a RaisedError. An id other than 95 or 112 falls through to the
// PIA name.
const char* FileOf(uint32_t id) {
  return id == kSmd ? "BBMgr_GBBM22_SMDImageFormat" : id == kAmax ? "BBMgr_GBBM22_AMAX" : "BBMgr_GBBM2_PIA_RFS121";
}

// The RBA start is derived from the count, so the area ends on the device's last block whatever
// count is passed. A test that needs another start has to replace the entry with kit::With.
Params Areas(uint32_t rba_count = kRbaCount, uint32_t uba = kUba, uint32_t unlocked = kUnlocked) {
  return {{"Unlocked area: Start block", unlocked},
          {"RBA area: Number of blocks", rba_count},
          {"RBA area: Start block", kN - rba_count},
          {"UBA area: Start block", uba}};
}
// Parameter names count from 1 while the vector counts from 0: parts[0] becomes "Partition 1 ID",
// "Partition 1 Attribute" and so on.
void AddParts(Params& p, const std::vector<Part>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "Partition " + std::to_string(i + 1) + " ";
    p.emplace_back(n + "ID", parts[i].id);
    p.emplace_back(n + "Attribute", parts[i].attr);
    p.emplace_back(n + "Start", parts[i].start);
    p.emplace_back(n + "Length", parts[i].length);
  }
}
// Scheme 95 / 112: the areas, "NumOfPartEntry" and its partitions, the EPIA values.
Params Smd(Params areas = Areas(), const std::vector<Part>& parts = kParts) {
  Params p = std::move(areas);
  // Taken from the vector's size, so the count agrees with the partitions that follow. A vector of
  // 32 therefore yields the value 32, which the refusal test relies on.
  p.emplace_back("NumOfPartEntry", static_cast<uint32_t>(parts.size()));
  AddParts(p, parts);
  p.emplace_back("EPIAID", 0xA1B2C3D4u);
  p.emplace_back("EPIASize", 0x200u);
  return p;
}
// Scheme 77: the areas, the partitions given, the format value.
Params Pia(Params areas = Areas(), const std::vector<Part>& parts = kParts, uint32_t format = 0) {
  Params p = std::move(areas);
  AddParts(p, parts);
  // With 0 the partition starts and lengths are expected back unchanged, with 1 they are byte
  // counts that come back divided into blocks.
  p.emplace_back("Partition Table Format start size", format);
  return p;
}

// The layout's rule: first and second LPCB the two highest good blocks, then the four lowest good RBA blocks
// (two blank blocks, two UPCBs); locked bad blocks take good blocks downward below the second LPCB, unlocked ones
// upward above the second UPCB, RBA blocks themselves.
struct Model {
  uint32_t special[6] = {};
  // Physical bad block to its physical replacement. A bad block inside the RBA maps to itself,
  // which marks it as listed but not replaced.
  std::map<uint32_t, uint32_t> repl;
  uint32_t uba = kUba;
  // Expected physical block of a logical one: from data upward the special blocks, below it the
  // UBA offset with the replacement applied. With log 5 and uba 16300 it looks up 16305. There is
  // no upper check, so log must stay below data + 6, and a model with other areas needs its own
  // data count.
  uint32_t Phys(uint32_t log, uint32_t data = kData) const {
    if (log >= data) return special[log - data];
    const uint32_t p = uba + log;
    return repl.count(p) ? repl.at(p) : p;
  }
};
// Works with two cursors, down from the device's end and up from the RBA start. With 16305, 16368
// and 16380 bad, the LPCBs take 16383 and 16382, the low four 16364 to 16367, and 16305 gets
// 16381; had block 100 been listed too, it would have taken 16381 and 16305 would have passed over
// 16380 to 16379. The cursors are not compared with each other, so the list has to fit the
// reserve.
Model Plan(const std::set<uint32_t>& bad, uint32_t rba = kRba, uint32_t unlocked = kUnlocked, uint32_t uba = kUba) {
  Model m;
  m.uba = uba;
  uint32_t down = kN - 1;
  // The special blocks are placed before the replacements, because both draw on the same cursors
  // and the replacements start where the special blocks stopped.
  for (uint32_t k : {kLpcb1, kLpcb2}) {
    while (bad.count(down)) --down;
    m.special[k] = down--;
  }
  uint32_t up = rba;
  for (uint32_t k : {kBlank1, kBlank2, kUpcb1, kUpcb2}) {
    while (bad.count(up)) ++up;
    m.special[k] = up++;
  }
  // A std::set iterates in ascending order, so the lowest locked bad block receives the highest
  // free replacement and the lowest unlocked one the lowest.
  for (uint32_t b : bad) {
    // This test has to come first: an RBA block is also at or above the unlocked start and would
    // otherwise use up a replacement in the last branch.
    if (b >= rba) {
      m.repl[b] = b;
    } else if (b < unlocked) {
      while (bad.count(down)) --down;
      m.repl[b] = down--;
    } else {
      while (bad.count(up)) ++up;
      m.repl[b] = up++;
    }
  }
  return m;
}
// Expected map entries for bad blocks in lo..hi - 1, in ascending order. The second value is an
// offset from the RBA start: 100 replaced by 16381 with the RBA at 16364 gives {100, 17}. Ending
// hi at the RBA start keeps the self-mapped blocks out. A model planned with another RBA needs the
// same rba here, or the offsets are off.
MapEntries MapOf(const Model& m, uint32_t lo, uint32_t hi, uint32_t rba = kRba) {
  MapEntries out;
  for (const auto& e : m.repl)
    if (e.first >= lo && e.first < hi)
      out.emplace_back(static_cast<uint16_t>(e.first), static_cast<uint16_t>(e.second - rba));
  return out;
}

// The code of a 512-byte sector from its definition, complemented: bit 2x + v of the line part is the parity of
// the bits of the bytes whose index bit x is v (x = 0..8), byte 2 bits 2..7 the column pairs of positions 0..2.
std::vector<uint8_t> ComplementedCode(const uint8_t* data) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) {
      if (((data[i] >> b) & 1u) == 0) continue;
      for (uint32_t x = 0; x < 9; ++x) bits ^= 1u << (2 * x + ((i >> x) & 1u));
      for (uint32_t y = 0; y < 3; ++y) bits ^= 1u << (18 + 2 * y + ((b >> y) & 1u));
    }
  // The complement also sets bits 24 to 31, which the three byte casts drop.
  bits = ~bits;
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16)};
}
// The PIA code: the complemented code, then F0 for an even number of one bits, A0 for an odd one.
std::vector<uint8_t> PiaCode(const uint8_t* data) {
  std::vector<uint8_t> code = ComplementedCode(data);
  unsigned ones = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) ones += (data[i] >> b) & 1u;
  // The complemented code holds both halves of each pair but no overall parity, so the fourth byte
  // is counted separately over the 4096 data bits.
  code.push_back(ones % 2 == 0 ? 0xF0 : 0xA0);
  return code;
}

// Every chunk of a four-sector page carries the complemented code of its own sector.
::testing::AssertionResult ChunksCodeTheirSectors(const uint8_t* page) {
  for (int k = 0; k < 4; ++k)
    if (!rba_read::IsCodedChunk(rba_read::ChunkOf(page, k), ComplementedCode(rba_read::SectorOf(page, k))))
      return ::testing::AssertionFailure() << "chunk " << k;
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult IsPartInfo(const uint8_t* sector, const std::vector<Part>& parts) {
  return rba_read::IsPartInfo(sector, "\x00\x10\x01\x00", parts);
}

// One socket's special pages, copied out (each request rebuilds the socket's page buffer).
using PageCopy = std::vector<uint8_t>;

// ---- The schemes on their own ----

class Gbbm22Scheme : public SchemeKit {
 protected:
  // Fields not set here keep the defaults of SchemeSetup; a test that needs another value, such as
  // the page size, changes the returned object before starting it.
  SchemeSetup Setup(uint32_t scheme, const Params& params, const kit::BadBlocks& bad = {}) {
    SchemeSetup s;
    s.scheme = scheme;
    s.user_params = params;
    s.bad = bad;
    return s;
  }
  // Both parameters are removed first, so a null argument leaves the text absent instead of
  // keeping one set earlier. Called before Start, so the texts are there when the scheme builds
  // its sectors.
  void Texts(const char* inf1, const char* inf2) {
    prog.host.RemoveParam("EPIAInf1");
    prog.host.RemoveParam("EPIAInf2");
    if (inf1 != nullptr) prog.host.SetParamText("EPIAInf1", inf1);
    if (inf2 != nullptr) prog.host.SetParamText("EPIAInf2", inf2);
  }
  // blk is a logical block, so special blocks are given as kData + k. dut counts from 0, whereas
  // the log lines count from 1: DUT 0 here is "DUT1" in them.
  PageCopy Copy(uint32_t blk, uint32_t page, unsigned dut) {
    PageData p = Page(blk, page);
    return PageCopy(p.data[dut], p.data[dut] + kit::kPageBytes);
  }
  // Compares whole lines, so the expected text has to include the trailing blank and newline where
  // the log line carries them.
  size_t Count(const std::string& line) const { return std::count(EventLog().begin(), EventLog().end(), line); }
};

// Compares the full logical range with Plan on four sockets and then repeats key places as literal
// numbers, so a mistake shared by the model and the scheme would still show.
TEST_F(Gbbm22Scheme, SixSpecialBlocksAndReplacementsFollowEachSocketsBadBlocks) {
  // DUT 0 none; 1 the RBA start and the last block; 2 the four lowest RBA blocks and the next-to-last; 3 locked
  // and unlocked blocks whose cursors meet listed RBA blocks and a block below the UBA.
  const kit::BadBlocks bad = {{{},
                               {kRba, kN - 1},
                               {kRba, kRba + 1, kRba + 2, kRba + 3, kN - 2},
                               {100, 16305, 16310, 16340, 16341, kRba + 4, kN - 4}}};
  for (uint32_t id : {kSmd, kAmax, kPia}) {
    Fresh();
    // The host selects nothing; the scheme selects its six special blocks.
    prog.host.SelectAll(kSelectProgram, false);
    prog.host.SelectAll(kSelectErase, false);
    ASSERT_TRUE(Start(Setup(id, id == kPia ? Pia() : Smd(), bad)).Ok()) << id;
    EXPECT_TRUE(FailReports().empty());
    // 64 data blocks and the six special ones, 70 in total, although the host selected none of the
    // special blocks.
    EXPECT_EQ(ProgBlocks(), kData + 6);
    EXPECT_EQ(ReadBlocks(), id == kPia ? kData + 6 : kData) << "77 reads its special blocks back";
    for (uint32_t b = 0; b < kData + 6; ++b) {
      EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b >= kData) << id << " " << b;
      EXPECT_EQ(prog.host.IsSelected(kSelectErase, b), b >= kData) << id << " " << b;
    }
    for (unsigned d = 0; d < 4; ++d) {
      const Model m = Plan(SetOf(bad[d]));
      for (uint32_t log = 0; log < kData + 6; ++log) ASSERT_EQ(Translate(log)[d], m.Phys(log)) << id << "/" << d;
    }
    // One value per socket. Socket 1 loses the RBA start and begins one block later; socket 2
    // loses the four lowest RBA blocks and begins at kRba + 4.
    EXPECT_EQ(Translate(kData + kBlank1), (Phys{kRba, kRba + 1, kRba + 4, kRba}));
    EXPECT_EQ(Translate(kData + kUpcb2), (Phys{kRba + 3, kRba + 4, kRba + 7, kRba + 3}));
    EXPECT_EQ(Translate(kData + kLpcb1), (Phys{kN - 1, kN - 2, kN - 1, kN - 1}));
    // Socket 2 keeps the last block for its first LPCB, but its next-to-last is bad, so the second
    // LPCB moves to kN - 3.
    EXPECT_EQ(Translate(kData + kLpcb2), (Phys{kN - 2, kN - 3, kN - 3, kN - 2}));
    EXPECT_EQ(Translate(5)[3], kN - 5) << "16305: below the second LPCB, the listed kN - 4 passed over";
    EXPECT_EQ(Translate(40)[3], kRba + 5) << "16340 above the second UPCB, the listed RBA block passed over";
    // kData + 6 is the first number past the last special block, so translation and page request
    // each have to raise their own error there.
    EXPECT_EQ(ErrorOf(prog.host.Call("BlockNumTranslate", [&] { return Translate(kData + 6)[0]; })),
              (RaisedError{40, 452, FileOf(id), ""}));
    EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(kData + 6, 0).mode; })),
              (RaisedError{40, 530, FileOf(id), ""}));
  }
}

// Page 0 of the UPCBs and the first LPCB holds two copies of a header and two copies of a second
// sector; page 1 holds two map sectors, each twice. Both cases run the same checks, so the second
// shows what absent partitions and texts leave behind.
TEST_F(Gbbm22Scheme, Scheme95ControlSectorsDecode) {
  const kit::BadBlocks bad = {{{}, {kRba, kN - 1}, {100, 16305, 16310, 16340, 16341, 16366}, {16320, 16382}}};
  // Longer than the 252-byte text field, to show the cut. The cases keep a pointer into this
  // string, so it has to outlive them.
  const std::string long_text(300, 'L');
  struct Case {
    const char* name;
    std::vector<Part> parts;
    // Null leaves the parameter unset. The checks below use inf1 to decide about both texts, so a
    // case has to give both or neither.
    const char* inf1;
    const char* inf2;
  };
  const Case cases[] = {{"three partitions", kParts, "SMD image v1", long_text.c_str()},
                        {"no partitions, no texts", {}, nullptr, nullptr}};
  for (const Case& c : cases) {
    Fresh();
    Texts(c.inf1, c.inf2);
    ASSERT_TRUE(Start(Setup(kSmd, Smd(Areas(), c.parts), bad)).Ok()) << c.name;
    // The blank blocks: one 0xFF buffer for all sockets.
    for (uint32_t k : {kBlank1, kBlank2}) {
      // The shared mode means one buffer serves the four sockets, which is why data[0] alone is
      // compared.
      PageData p = Page(kData + k, 0);
      EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SHARED);
      EXPECT_TRUE(rba_read::AllFF(p.data[0], kit::kPageBytes));
    }
    for (unsigned d = 0; d < 4; ++d) {
      const std::string at = std::string(c.name) + " DUT " + std::to_string(d);
      const Model m = Plan(SetOf(bad[d]));
      const PageCopy u1 = Copy(kData + kUpcb1, 0, d), u2 = Copy(kData + kUpcb2, 0, d), l1 = Copy(kData + kLpcb1, 0, d);
      // s picks the copy: sectors 0 and 1 are the header, 2 and 3 the sector behind it.
      for (int s = 0; s < 2; ++s) {
        // The two UPCBs name each other's physical block, while the first LPCB names the second.
        // The numbers differ per socket with its bad blocks, so they come from the model.
        EXPECT_TRUE(IsHeader(rba_read::SectorOf(u1.data(), s), "ULOCKPCH", m.special[kUpcb2])) << at;
        EXPECT_TRUE(IsHeader(rba_read::SectorOf(u2.data(), s), "ULOCKPCH", m.special[kUpcb1])) << at;
        EXPECT_TRUE(IsHeader(rba_read::SectorOf(l1.data(), s), "LOCKPCHD", m.special[kLpcb2])) << at;
        EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(l1.data(), 2 + s), c.parts)) << at;
        for (const PageCopy* up : {&u1, &u2}) {
          const rba_read::Epia e = rba_read::ReadEpia(rba_read::SectorOf(up->data(), 2 + s));
          EXPECT_EQ(e.id, 0xA1B2C3D4u);
          EXPECT_EQ(e.size, 0x200u);
          // An absent text leaves its field at 0xFF, so the expectation starts there and is
          // overwritten when texts are given.
          std::vector<uint8_t> inf1(252, 0xFF), inf2(252, 0xFF);
          if (c.inf1 != nullptr) {
            std::memcpy(inf1.data(), c.inf1, std::strlen(c.inf1));
            // "SMD image v1" has 12 characters: bytes 0 to 11 hold the text, byte 12 the zero, and
            // the rest of the field stays 0xFF.
            inf1[std::strlen(c.inf1)] = 0;  // a short text keeps its terminator
            std::fill(inf2.begin(), inf2.end(), 'L');  // a long one is cut at 252 bytes
          }
          EXPECT_EQ(e.inf1, inf1) << at;
          EXPECT_EQ(e.inf2, inf2) << at;
        }
      }
      for (const PageCopy* p : {&u1, &u2, &l1}) EXPECT_TRUE(ChunksCodeTheirSectors(p->data())) << at;
      // Page 1: map sectors 0, 0, 1, 1.
      for (uint32_t k : {kUpcb1, kUpcb2, kLpcb1}) {
        const PageCopy p1 = Copy(kData + k, 1, d);
        // The LPCB's map starts at block 0, not at the UBA, so a bad block such as 100 that no
        // logical block reaches is still listed.
        const MapEntries want = k == kLpcb1 ? MapOf(m, 0, kUnlocked) : MapOf(m, kUnlocked, kRba);
        // These lists fit in map sector 0, so sectors 2 and 3, the two copies of map sector 1,
        // must decode as empty.
        for (int s = 0; s < 4; ++s)
          EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), s)), s < 2 ? want : MapEntries{}) << at << " " << k;
        EXPECT_TRUE(ChunksCodeTheirSectors(p1.data())) << at;
      }
      // Takes the first and last of the pages behind the control pages as a sample; the job test
      // below goes through the whole range.
      for (uint32_t k : {kUpcb1, kUpcb2, kLpcb1, kLpcb2})
        for (uint32_t page : {2u, 63u}) {
          PageData p = Page(kData + k, page);
          EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
          EXPECT_TRUE(rba_read::AllFF(p.data[d], kit::kPageBytes)) << at << " " << k << "/" << page;
        }
      // The second LPCB stays blank on page 0 too, even though the first one's header names it.
      EXPECT_TRUE(rba_read::AllFF(Page(kData + kLpcb2, 0).data[d], kit::kPageBytes)) << at;
    }
    // Socket 2: the block below the UBA is in the locked map, the RBA block in none.
    EXPECT_EQ(MapOf(Plan(SetOf(bad[2])), 0, kUnlocked),
              (MapEntries{{100, 16381 - kRba}, {16305, 16380 - kRba}, {16310, 16379 - kRba}}));
  }
}

// Collects pages from both schemes in one fixed order and compares them by position. The start of
// block 0 is among them because scheme 112 rebuilds its sectors at that request.
TEST_F(Gbbm22Scheme, Scheme112HandsOutTheSamePagesAs95) {
  const kit::BadBlocks bad = {{{}, {kRba, kN - 1}, {100, 16305, 16340, 16366}, {16320, 16382}}};
  std::map<uint32_t, std::vector<PageCopy>> pages;
  for (uint32_t id : {kSmd, kAmax}) {
    Fresh();
    Texts("EPIA one", "EPIA two");
    ASSERT_TRUE(Start(Setup(id, Smd(), bad)).Ok());
    // The data pages come from the image, so a window over the data blocks has to be in place
    // before they are requested.
    SetWindow(kit::ImageWindow::Blocks(0, kData));
    for (uint32_t blk : {0u, 5u, kData - 1})
      for (uint32_t page : {0u, 1u, 63u}) pages[id].push_back(Copy(blk, page, 0));
    for (uint32_t k = 0; k < 6; ++k)
      for (uint32_t page : {0u, 1u, 2u, 63u})
        for (unsigned d = 0; d < 4; ++d) pages[id].push_back(Copy(kData + k, page, d));
  }
  ASSERT_EQ(pages[kSmd].size(), pages[kAmax].size());
  // The index tells the page: 0 to 8 are the data pages, after that come 16 copies per special
  // block, four pages of four sockets. Index 30 is 21 past the data pages: special block 1, page
  // 1, socket 1.
  for (size_t i = 0; i < pages[kSmd].size(); ++i) EXPECT_EQ(pages[kSmd][i], pages[kAmax][i]) << i;
}

// A map sector holds 127 entries, so 128 is the smallest list that needs the second one.
TEST_F(Gbbm22Scheme, Scheme95MapSpillsIntoItsSecondSector) {
  // 128 unlocked-area bad blocks on DUT 1: the 128th entry opens map sector 1, which page 1 carries as
  // sectors 2 and 3.
  constexpr uint32_t rba_count = 140, rba = kN - rba_count, uba = 16000, unlocked = 16100;
  kit::BadBlocks bad;
  for (uint32_t b = 0; b < 128; ++b) bad[1].push_back(unlocked + b);
  ASSERT_TRUE(StartRow(Setup(kSmd, Smd(Areas(rba_count, uba, unlocked)), bad)).Ok());
  EXPECT_TRUE(FailReports().empty());
  const Model m = Plan(SetOf(bad[1]), rba, unlocked, uba);
  const MapEntries all = MapOf(m, unlocked, rba, rba);
  ASSERT_EQ(all.size(), 128u);
  // These areas have 244 data blocks instead of 64, so the first UPCB is logical block rba - uba +
  // kUpcb1 = 246.
  const PageCopy p1 = Copy(rba - uba + kUpcb1, 1, 1);
  const MapEntries first(all.begin(), all.begin() + 127), second(all.begin() + 127, all.end());
  EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), 0)), first);
  EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), 1)), first);
  EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), 2)), second);
  EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), 3)), second);
  // The four low special blocks take offsets 0 to 3, so entry n, counted from 0, gets offset 4 +
  // n. The last one is block 16227 with offset 131.
  EXPECT_EQ(second, (MapEntries{{unlocked + 127, static_cast<uint16_t>(4 + 127)}}));
  EXPECT_TRUE(ChunksCodeTheirSectors(p1.data()));
}

// The two map sectors hold 2 x 127 = 254 entries. The reserve holds its size less six special
// blocks: 261 blocks still take 255 replacements, so the map is the limit there, whereas 260 take
// just 254.
TEST_F(Gbbm22Scheme, ListsTheMapOrTheReserveCannotHoldFailTheirSocket) {
  // DUT 0 with 255 entries, DUT 1 with 254: with an RBA of 261 or more the map check fails DUT 0 only; with 260
  // or fewer the framework's list limit comes first.
  constexpr uint32_t uba = 15000, unlocked = 15500;
  kit::BadBlocks bad;
  // The two lists differ by one entry, the step from a list that fits to one that does not, so one
  // run shows both sides of the limit.
  for (uint32_t b = 0; b < 255; ++b) bad[0].push_back(unlocked + b);
  for (uint32_t b = 0; b < 254; ++b) bad[1].push_back(unlocked + b);
  struct Case {
    uint32_t scheme;
    uint32_t rba_count;
    const char* line;
  };
  const Case cases[] = {
      {kSmd, 261, "Map table is too small for 255 blocks on DUT1 \n"},
      {kAmax, 300, "Map table is too small for 255 blocks on DUT1 \n"},
      {kSmd, 260, "To many bad blocks on Skt4, need:256 blocks"},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.scheme) + "/" + std::to_string(c.rba_count);
    ASSERT_TRUE(StartRow(Setup(c.scheme, Smd(Areas(c.rba_count, uba, unlocked)), bad)).Ok()) << name;
    // Exactly one report means DUT 1 with its 254 entries passed, both in the map and in the
    // smallest reserve of 260.
    ASSERT_EQ(FailReports().size(), 1u) << name;
    EXPECT_EQ(FailReports()[0].mask, 0x1) << name;
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].data, 1u);
    EXPECT_EQ(Count(c.line), 1u) << name;
    EXPECT_EQ(ActiveDuts() & 0x1, 0) << name << ": DUT 0 is out";
    // At this size the socket is already out when the map is built, so the map's own line must not
    // appear.
    if (c.rba_count == 260) {
      EXPECT_EQ(Count("Map table is too small for 255 blocks on DUT1 \n"), 0u) << name;
      continue;
    }
    // DUT 1's 254 entries fill map sectors 0 and 1, both on page 1.
    const Model m = Plan(SetOf(bad[1]), kN - c.rba_count, unlocked, uba);
    // The logical number of the first UPCB depends on the reserve: with 261 blocks there are 1123
    // data blocks and it is 1125.
    const PageCopy p1 = Copy(kN - c.rba_count - uba + kUpcb1, 1, 1);
    const MapEntries all = MapOf(m, unlocked, kN - c.rba_count, kN - c.rba_count);
    EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), 0)), MapEntries(all.begin(), all.begin() + 127));
    EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), 2)), MapEntries(all.begin() + 127, all.end()));
  }
}

// A request for page 0 of block 0 builds the special sectors again. The test follows DUT 0, whose
// 255 entries do not fit, through being out, taken in again and reported again, and checks that
// other pages leave the sectors alone.
TEST_F(Gbbm22Scheme, Scheme112RebuildsAtBlockZeroAndReportsEachSocketOnce) {
  constexpr uint32_t rba_count = 300, uba = 15000, unlocked = 15500;
  kit::BadBlocks bad;
  for (uint32_t b = 0; b < 255; ++b) bad[0].push_back(unlocked + b);
  bad[2] = {uba + 3};
  ASSERT_TRUE(StartRow(Setup(kAmax, Smd(Areas(rba_count, uba, unlocked)), bad)).Ok());
  ASSERT_EQ(FailReports().size(), 1u) << "power-up";
  // Two blocks are enough: block 0 with the page that rebuilds, and block 1 whose page 0 must not.
  SetWindow(kit::ImageWindow::Blocks(0, 2));
  // DUT 0 is out: page 0 of block 0 rebuilds without reporting it again.
  sim::CallResult r = prog.host.Call("PageDataGet", [&] {
    PageData p;
    return scheme->PageDataGet(0, 0, p.mode, p.data.data(), Window().Info());
  });
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(FailReports().size(), 1u);
  // This is a second request for the same page, so it rebuilds once more; the report count checked
  // next must still be 1.
  EXPECT_EQ(Source(0, 0), PageRef::Image(0, 0));
  EXPECT_EQ(FailReports().size(), 1u);
  // Taken in again, it is reported; the host's stop answer ends the page request.
  EnableDuts(0x0F);
  prog.host.SetDefaultFailAnswer(0);
  r = prog.host.Call("PageDataGet", [&] {
    PageData p;
    return scheme->PageDataGet(0, 0, p.mode, p.data.data(), Window().Info());
  });
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 1);
  ASSERT_EQ(FailReports().size(), 2u);
  EXPECT_EQ(FailReports()[1].mask, 0x1);
  // One line from power-up and one from this rebuild; the two requests made while DUT 0 was out
  // added none.
  EXPECT_EQ(Count("Map table is too small for 255 blocks on DUT1 \n"), 2u);
  // Other pages never rebuild.
  EnableDuts(0x0F);
  EXPECT_EQ(Source(0, 1), PageRef::Image(0, 1));
  EXPECT_EQ(Source(1, 0), PageRef::Image(1, 0));
  EXPECT_EQ(FailReports().size(), 2u);
  // The rebuilt sectors are the power-up's.
  const Model m2 = Plan(SetOf(bad[2]), kN - rba_count, unlocked, uba);
  // DUT 2 stayed active throughout. Its bad block lies in the locked area and uses the upper
  // cursor's end, so its UPCBs are the four-block default and the header still has to name the
  // second.
  EXPECT_TRUE(IsHeader(Copy(kN - rba_count - uba + kUpcb1, 0, 2).data(), "ULOCKPCH", m2.special[kUpcb2]));
}

// Covers what scheme 77 writes differently from 95: a fourth code byte, blank second UPCB and
// second LPCB, blank sectors behind the UPCB header and a single map sector.
TEST_F(Gbbm22Scheme, Scheme77PagesAndItsPartitionRun) {
  // Partitions 1 to 3 from 0, 100, 300; partition 4 has an ID but no attribute.
  const std::vector<Part> parts = {{1, 0x10, 0, 100}, {2, 0x20, 100, 200}, {3, 0x30, 300, 0x400}};
  Params params = Pia(Areas(), parts);
  // An ID without an attribute does not count as a partition, so the run ends at three and the
  // missing values raise no error.
  params.emplace_back("Partition 4 ID", 4);
  const kit::BadBlocks bad = {{{}, {kRba, kN - 1}, {100, 16305, 16340, 16366}, {16320, 16382}}};
  ASSERT_TRUE(StartRow(Setup(kPia, params, bad)).Ok());
  EXPECT_TRUE(prog.host.Errors().empty()) << "a short run is no error";
  EXPECT_EQ(Count("Partition info number is 3 \n"), 1u);
  // The log prints these values in hexadecimal: the start of 300 appears as 12C.
  EXPECT_EQ(Count("Last partition info = 3, ID =    3, Attribute =   30, Start =  12C, m_Length =  400, \n"), 1u);
  for (uint32_t k : {kBlank1, kBlank2}) EXPECT_EQ(Page(kData + k, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  for (unsigned d = 0; d < 4; ++d) {
    const std::string at = "DUT " + std::to_string(d);
    const Model m = Plan(SetOf(bad[d]));
    const PageCopy u0 = Copy(kData + kUpcb1, 0, d), l0 = Copy(kData + kLpcb1, 0, d);
    const std::vector<uint8_t> blank(512, 0xFF);
    for (int s = 0; s < 2; ++s) {
      EXPECT_TRUE(IsHeader(rba_read::SectorOf(u0.data(), s), "ULOCKPCH", m.special[kUpcb2])) << at;
      // In scheme 77 the first LPCB's header carries its own block number, where 95 and 112 put
      // the second LPCB's.
      EXPECT_TRUE(IsHeader(rba_read::SectorOf(l0.data(), s), "LOCKPCHD", m.special[kLpcb1])) << at;
      EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(l0.data(), 2 + s), parts)) << at;
      // Scheme 95 has its EPIA sectors here. In 77 both the main bytes and the spare chunk stay
      // 0xFF, so no code is written for a blank sector.
      EXPECT_TRUE(rba_read::AllFF(rba_read::SectorOf(u0.data(), 2 + s), 512)) << at;
      EXPECT_TRUE(rba_read::AllFF(rba_read::ChunkOf(u0.data(), 2 + s), 16)) << at << ": a blank sector's chunk";
    }
    // Header and partition chunks code their sectors.
    for (int s = 0; s < 4; ++s)
      EXPECT_TRUE(rba_read::IsCodedChunk(rba_read::ChunkOf(l0.data(), s), PiaCode(rba_read::SectorOf(l0.data(), s))))
          << at << " " << s;
    EXPECT_TRUE(rba_read::IsCodedChunk(rba_read::ChunkOf(u0.data(), 0), PiaCode(rba_read::SectorOf(u0.data(), 0))));
    // Page 1: the map, the map, two empty map sectors, each with the map's chunk.
    for (uint32_t k : {kUpcb1, kLpcb1}) {
      const PageCopy p1 = Copy(kData + k, 1, d);
      const MapEntries want = k == kLpcb1 ? MapOf(m, 0, kUnlocked) : MapOf(m, kUnlocked, kRba);
      for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(p1.data(), s)), s < 2 ? want : MapEntries{}) << at;
        // Compared with the code of sector 0 for the four chunks, so the chunks of the empty map
        // sectors 2 and 3 do not code their own sector.
        EXPECT_TRUE(rba_read::IsCodedChunk(rba_read::ChunkOf(p1.data(), s), PiaCode(rba_read::SectorOf(p1.data(), 0))))
            << at << " " << s << ": the map's chunk";
      }
    }
    for (uint32_t k : {kUpcb2, kLpcb2})
      for (uint32_t page : {0u, 1u, 2u}) {
        PageData p = Page(kData + k, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_TRUE(rba_read::AllFF(p.data[d], kit::kPageBytes)) << at << " " << k << "/" << page;
      }
    EXPECT_TRUE(rba_read::AllFF(Page(kData + kUpcb1, 2).data[d], kit::kPageBytes));
  }
  // Reads of the special blocks land at their logical places.
  SetWindow(kit::ImageWindow::Blocks(kData, 6));
  EXPECT_EQ(ReadSource(kData + kLpcb1, 0), PageRef::Image(kData + kLpcb1, 0));
}

// Separates the number of partitions read, which goes to the log, from the number written into the
// sector. The two differ when a partition in the middle has length 0.
TEST_F(Gbbm22Scheme, Scheme77CountsItsPartitionEntries) {
  std::vector<Part> all31;
  // Starts rise in steps of ten with a length of ten, so partition 1 begins at 0 and the
  // partitions adjoin.
  for (uint32_t i = 0; i < 31; ++i) all31.push_back({i, i, i * 10, 10});
  std::vector<Part> all31_from_5 = all31;
  all31_from_5[0].start = 5;
  const std::vector<Part> not_at_0 = {{1, 1, 100, 1}, {2, 2, 200, 2}, {3, 3, 300, 3}};
  const std::vector<Part> middle_empty = {{1, 1, 0, 1}, {2, 2, 200, 0}, {3, 3, 300, 3}};
  struct Case {
    const char* name;
    std::vector<Part> given;
    // The partitions expected in the LPCB's sector, which may be fewer than those given.
    std::vector<Part> written;
    // The expected log lines in their order. A full set of 31 is expected to log none, so an empty
    // list is a check of its own.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"none given", {}, {}, {"Partition info number is 0 \n", "Last partition info = 0, \n"}},
      {"partition 1 not at 0: no more than were read",
       not_at_0,
       not_at_0,
       {"Partition info number is 3 \n",
        "Last partition info = 3, ID =    3, Attribute =    3, Start =  12C, m_Length =    3, \n"}},
      {"a middle partition of length 0: the first two",
       middle_empty,
       {middle_empty[0], middle_empty[1]},
       {"Partition info number is 3 \n",
        "Last partition info = 3, ID =    3, Attribute =    3, Start =  12C, m_Length =    3, \n"}},
      {"all 31", all31, all31, {}},
      {"all 31, partition 1 not at 0", all31_from_5, all31_from_5, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StartRow(Setup(kPia, Pia(Areas(), c.given))).Ok()) << c.name;
    EXPECT_TRUE(prog.host.Errors().empty()) << c.name;
    std::vector<std::string> lines;
    // rfind with position 0 tests for a prefix, so lines that mention partitions further in are
    // not collected.
    for (const std::string& l : EventLog())
      if (l.rfind("Partition info", 0) == 0 || l.rfind("Last partition", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(Copy(kData + kLpcb1, 0, 0).data(), 2), c.written)) << c.name;
  }
  // Byte counts: divided by the 131072 bytes of a block, the remainder lost.
  const std::vector<Part> bytes = {{1, 1, 0, 131072 * 3 + 5}, {2, 2, 262144, 131073}};
  ASSERT_TRUE(StartRow(Setup(kPia, Pia(Areas(), bytes, 1))).Ok());
  EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(Copy(kData + kLpcb1, 0, 0).data(), 2), {{1, 1, 0, 3}, {2, 2, 2, 1}}));
}

// Scheme 77 has one map sector, so 127 entries pass on DUT 3 and 128 fail DUT 0. The reserve of
// 140 would hold both lists, which leaves the map as the cause.
TEST_F(Gbbm22Scheme, Scheme77MapHoldsOneSector) {
  constexpr uint32_t rba_count = 140, uba = 16000, unlocked = 16100;
  kit::BadBlocks bad;
  for (uint32_t b = 0; b < 128; ++b) bad[0].push_back(unlocked + b);
  for (uint32_t b = 0; b < 127; ++b) bad[3].push_back(unlocked + b);
  ASSERT_TRUE(StartRow(Setup(kPia, Pia(Areas(rba_count, uba, unlocked)), bad)).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x1);
  EXPECT_EQ(Count("Map table is too small for 128 blocks on DUT1 \n"), 1u);
  const Model m = Plan(SetOf(bad[3]), kN - rba_count, unlocked, uba);
  EXPECT_EQ(rba_read::ReadMap(rba_read::SectorOf(Copy(kN - rba_count - uba + kUpcb1, 1, 3).data(), 0)),
            MapOf(m, unlocked, kN - rba_count, kN - rba_count));
}

// Each case changes one setting and expects the exact error with number, line, source name and
// text, so a case that trips over an earlier check would be noticed.
TEST_F(Gbbm22Scheme, SettingsThatCannotWorkAreRefused) {
  struct Case {
    uint32_t scheme;
    const char* name;
    Params params;
    RaisedError error;
    // Most refusals come while the scheme is being built; the format value is first asked for at
    // power-up, so that case has to go through Start.
    bool at_power_up = false;
  };
  // One more than the 31 partitions allowed.
  std::vector<Part> p32;
  for (uint32_t i = 0; i < 32; ++i) p32.push_back({i, i, i, 1});
  Params p32_params = Smd(Areas(), p32);
  const Case cases[] = {
      {kSmd, "no NumOfPartEntry", Without(Smd(), "NumOfPartEntry"),
       {553, 210, FileOf(kSmd), "Missing parameter: NumOfPartEntry"}},
      {kSmd, "32 partitions", p32_params,
       {553, 212, FileOf(kSmd), "Invalid setting for \"NumOfPartEntry\" (32; at most 31 partitions)"}},
      {kAmax, "a partition value missing", Without(Smd(), "Partition 2 Start"),
       {553, 216, FileOf(kAmax), "Missing parameter: Partition 2 Start"}},
      {kSmd, "no EPIAID", Without(Smd(), "EPIAID"), {553, 320, FileOf(kSmd), "Missing parameter: EPIAID"}},
      {kSmd, "no EPIASize", Without(Smd(), "EPIASize"), {553, 321, FileOf(kSmd), "Missing parameter: EPIASize"}},
      {kSmd, "no unlocked start", Without(Smd(), "Unlocked area: Start block"),
       {553, 251, FileOf(kSmd), "Missing parameter: Unlocked area: Start block"}},
      {kPia, "no UBA start", Without(Pia(), "UBA area: Start block"),
       {553, 285, FileOf(kPia), "Missing parameter: UBA area: Start block"}},
      {kSmd, "RBA of 5", Smd(Areas(5)),
       {553, 255, FileOf(kSmd), "RBA area: Number of blocks = 5 does not fit: the reserved area takes 6 to 16384 blocks"}},
      {kPia, "RBA of 5", Pia(Areas(5)),
       {553, 255, FileOf(kPia), "RBA area: Number of blocks = 5 does not fit: the reserved area takes 6 to 16384 blocks"}},
      {kPia, "RBA below the end", With(Pia(), "RBA area: Start block", kRba - 1),
       {553, 307, FileOf(kPia), "RBA area is not at the end of the device"}},
      {kAmax, "unlocked in the RBA", Smd(Areas(kRbaCount, kUba, kRba)),
       {553, 313, FileOf(kAmax), "Start of second partition overlaps with RBA area"}},
      {kPia, "no format value", Without(Pia(), "Partition Table Format start size"),
       {553, 380, FileOf(kPia), "Missing parameter: Partition Table Format start size"}, true},
  };
  for (const Case& c : cases) {
    Fresh();
    sim::CallResult r = c.at_power_up ? Start(Setup(c.scheme, c.params)) : BuildRow(Setup(c.scheme, c.params));
    EXPECT_EQ(ErrorOf(r), c.error) << c.name;
  }
  // The smallest reserve: six good blocks and no replacement.
  for (uint32_t id : {kSmd, kPia}) {
    ASSERT_TRUE(StartRow(Setup(id, id == kPia ? Pia(Areas(6)) : Smd(Areas(6)))).Ok()) << id;
    EXPECT_EQ(Translate(kData + 14 + kLpcb2)[0], kN - 2);
    EXPECT_EQ(Translate(kData + 14 + kUpcb2)[0], kN - 3);
  }
  // Pages that are not four sectors of 512 bytes have no control-page layout.
  for (uint32_t words : {256u, 512u, 4096u}) {
    SchemeSetup s = Setup(kSmd, Smd());
    s.page_size = words;
    const RaisedError want = words == 256   ? RaisedError{552, 362, FileOf(kSmd), "Under development."}
                             : words == 512 ? RaisedError{552, 371, FileOf(kSmd),
                                                          "Four-sector control pages need 2048 main bytes and 64 spare "
                                                          "bytes"}
                                            : RaisedError{552, 366, FileOf(kSmd), "Not defined spare area."};
    EXPECT_EQ(ErrorOf(StartRow(s)), want) << words;
  }
}

// ---- Whole jobs ----

class Gbbm22Job : public JobHarness, public ::testing::WithParamInterface<std::pair<uint32_t, bool>> {
 protected:
  // Returns a function that recognises the socket by comparing its factory-bad blocks from the UBA
  // start to the device's end with the four lists, then answers from that socket's plan. The lists
  // must differ in this range, since the first match wins; blocks below the UBA, such as 100, are
  // not compared. The lists are captured by value because the function outlives this call.
  static job::Placement Place(const std::array<std::set<uint32_t>, 4>& bad) {
    return [bad](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
      for (unsigned d = 0; d < 4; ++d) {
        bool same = true;
        for (uint32_t b = kUba; b < kN && same; ++b) same = factory_bad(b) == (bad[d].count(b) == 1);
        if (same) return Plan(bad[d]).Phys(log);
      }
      // No list matches this socket, so there is no expected place for the block.
      return job::kNowhere;
    };
  }
};

// The lists cover a faultless socket, bad blocks at both ends of the RBA, and bad blocks in both
// data areas; they also differ from one another, as Place requires.
const std::array<std::set<uint32_t>, 4> kJobBad = {
    {{}, {kRba, kN - 1}, {100, 16305, 16310, 16340, 16341, 16366}, {16320, 16382, kRba + 2}}};

// Runs a whole job and then reads the chips' cells directly, so the control pages are checked as
// programmed and not as handed out by the scheme.
TEST_P(Gbbm22Job, ProgramsEverySocketsSpecialBlocks) {
  const uint32_t id = GetParam().first;
  job::Setup s;
  s.scheme = id;
  s.accelerated = GetParam().second;
  s.params = id == kPia ? Pia() : Smd();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : kJobBad[d]) s.bad[d].push_back({b});
  // The image spans the special blocks as well, so that the read-back of scheme 77 has a place for
  // them.
  s.image = job::Image(0, kData + 6);
  s.placement = Place(kJobBad);
  s.read_dut = 2;
  Start(s);
  prog.host.SetParamText("EPIAInf1", "first");
  prog.host.SetParamText("EPIAInf2", "second");
  ASSERT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
  // Has to come before the cells are looked at, so that outstanding bus work has reached the
  // chips.
  prog.bus.Flush();
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    const std::string at = std::to_string(id) + " DUT " + std::to_string(dut);
    const Model m = Plan(kJobBad[dut]);
    job::BlockMap data;
    // Just the data blocks are compared with the image; the special blocks hold the scheme's own
    // pages.
    for (uint32_t log = 0; log < kData; ++log) data.emplace_back(log, m.Phys(log));
    EXPECT_TRUE(ImageAt(dut, data)) << at;
    const sim::NandChip* chip = prog.Chip(dut);
    // Every special block and replacement good, distinct and inside the RBA.
    std::set<uint32_t> used(std::begin(m.special), std::end(m.special));
    EXPECT_EQ(used.size(), 6u) << at;
    // Bad RBA blocks map to themselves and are not replacements, so they are left out. insert
    // reports false for a block already used, which would mean two users of one block.
    for (const auto& e : m.repl)
      if (e.first < kRba) { EXPECT_TRUE(used.insert(e.second).second) << at << ": " << e.second; }
    for (uint32_t b : used) {
      EXPECT_GE(b, kRba) << at;
      EXPECT_FALSE(chip->IsFactoryBad(b)) << at;
    }
    // Page 0 of the first UPCB and the first LPCB, page 1 of both.
    chip->ReadPage(m.special[kUpcb1], 0, cells);
    EXPECT_TRUE(IsHeader(cells, "ULOCKPCH", m.special[kUpcb2])) << at;
    chip->ReadPage(m.special[kLpcb1], 0, cells);
    EXPECT_TRUE(IsHeader(cells, "LOCKPCHD", m.special[id == kPia ? kLpcb1 : kLpcb2])) << at;
    EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(cells, 2), kParts)) << at;
    // Scheme 77 has a code of four bytes, which this three-byte check does not fit.
    if (id != kPia) { EXPECT_TRUE(ChunksCodeTheirSectors(cells)) << at; }
    chip->ReadPage(m.special[kLpcb1], 1, cells);
    EXPECT_EQ(rba_read::ReadMap(cells), MapOf(m, 0, kUnlocked)) << at;
    chip->ReadPage(m.special[kUpcb1], 1, cells);
    EXPECT_EQ(rba_read::ReadMap(cells), MapOf(m, kUnlocked, kRba)) << at;
    chip->ReadPage(m.special[kUpcb2], 0, cells);
    if (id == kPia) {
      EXPECT_TRUE(rba_read::AllFF(cells, job::kPageBytes)) << at << ": 77's second UPCB is blank";
    } else {
      EXPECT_TRUE(IsHeader(cells, "ULOCKPCH", m.special[kUpcb1])) << at;
      // "second" has six characters, so index 6 holds the terminator.
      EXPECT_EQ(rba_read::ReadEpia(rba_read::SectorOf(cells, 2)).inf2[6], 0) << at;
    }
    // Behind the two control pages the six special blocks must stay erased to their last page.
    for (uint32_t k = 0; k < 6; ++k)
      for (uint32_t p = 2; p < job::kPages; ++p) {
        chip->ReadPage(m.special[k], p, cells);
        ASSERT_TRUE(rba_read::AllFF(cells, job::kPageBytes)) << at << " " << k << "/" << p;
      }
    // With the loop above, this shows these three blocks to be blank from the first page to the
    // last.
    for (uint32_t k : {kBlank1, kBlank2, kLpcb2})
      for (uint32_t p = 0; p < 2; ++p) {
        chip->ReadPage(m.special[k], p, cells);
        EXPECT_TRUE(rba_read::AllFF(cells, job::kPageBytes)) << at << " " << k << "/" << p;
      }
  }
  // 77 reads its special blocks back: DUT 2's, as programmed.
  const std::vector<uint8_t>& out = ReadOut();
  // The output covers the special blocks for each scheme; where they are not read, as with 95 and
  // 112, the fill value must remain.
  ASSERT_EQ(out.size(), uint64_t(kData + 6) * job::kBlockBytes);
  EXPECT_EQ(std::memcmp(out.data(), s.image.Bytes().data(), kData * job::kBlockBytes), 0);
  if (id != kPia) {
    EXPECT_TRUE(std::all_of(out.begin() + kData * job::kBlockBytes, out.end(),
                            [](uint8_t b) { return b == job::kReadFill; }))
        << "95 and 112 read the data blocks only";
  }
  if (id == kPia) {
    // The output came from DUT 2, so the special blocks have to be looked up in that socket's
    // plan.
    const Model m2 = Plan(kJobBad[2]);
    for (uint32_t k : {kUpcb1, kLpcb1})
      for (uint32_t p : {0u, 1u}) {
        prog.Chip(2)->ReadPage(m2.special[k], p, cells);
        // The output is laid out by logical page: the first UPCB is logical block 66, so its page
        // 1 lies 66 x kPages + 1 pages in, wherever the block sits on the chip.
        EXPECT_EQ(std::memcmp(out.data() + (uint64_t(kData + k) * job::kPages + p) * job::kPageBytes, cells,
                              job::kPageBytes),
                  0)
            << k << "/" << p;
      }
  }
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(prog.host.Errors().empty());
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(Schemes, Gbbm22Job,
                         ::testing::Values(std::make_pair(kSmd, false), std::make_pair(kAmax, false),
                                           std::make_pair(kPia, false), std::make_pair(kSmd, true),
                                           std::make_pair(kPia, true)),
                         [](const ::testing::TestParamInfo<std::pair<uint32_t, bool>>& info) {
                           // Test names may hold letters and digits and must be unique, so scheme
                           // and mode both go in, as in "Scheme95SequenceMachine".
                           return "Scheme" + std::to_string(info.param.first) +
                                  (info.param.second ? "SequenceMachine" : "Plain");
                         });

// Runs the schemes through the command-line program, with their settings given as options instead
// of through the fixture.
TEST(Gbbm22Progsim, TheSchemesRunWithTheirUserParameters) {
  // The process id keeps test processes that run at the same time from sharing one image file.
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_gbbm22_progsim.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":" + std::to_string(kData + 6)).status, 0);
  // Parameter names contain blanks, so each setting is quoted as a whole. The areas repeat the
  // constants at the top as plain numbers and have to change with them.
  const std::string areas =
      " --param 'Unlocked area: Start block=16330' --param 'RBA area: Number of blocks=20'"
      " --param 'RBA area: Start block=16364' --param 'UBA area: Start block=16300'"
      " --param 'Partition 1 ID=1' --param 'Partition 1 Attribute=2' --param 'Partition 1 Start=0'"
      " --param 'Partition 1 Length=64'";
  // What 95 and 112 need beyond the areas; 77 takes the format value instead.
  const std::string smd = areas + " --param NumOfPartEntry=1 --param EPIAID=7 --param EPIASize=9"
                                  " --text-param 'EPIAInf1=first text'";
  const struct {
    uint32_t scheme;
    std::string params;
  } cases[] = {{kSmd, smd}, {kAmax, smd}, {kPia, areas + " --param 'Partition Table Format start size=0'"}};
  for (const auto& c : cases) {
    // The bad blocks cover a replaced locked data block, 16305, and both ends of the RBA, 16364
    // and 16383, so replacement and moved special blocks are part of the run.
    const kit::ProgsimRun r = kit::Progsim("--image " + image + " --bad 2:16305,16364 --bad 4:16383" +
                                           " --ops powerup,program,verify,powerdown --param 'Bad block handling type=" +
                                           std::to_string(c.scheme) + "'" + c.params);
    EXPECT_EQ(r.status, 0) << c.scheme << "\n" << r.out;
    // The text is checked besides the exit status because it also states that four sockets took
    // part.
    EXPECT_NE(r.out.find("job passed: 4 sockets programmed and verified"), std::string::npos) << c.scheme << "\n"
                                                                                              << r.out;
  }
  // The checks in the loop do not end the test when they fail, so the image file is removed after
  // a failed run too.
  std::remove(image.c_str());
}

}  // namespace samsung_gbbm22_test

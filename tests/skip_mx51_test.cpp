// Scheme 177 "Skip_MX51": refused on this device's 2048 + 64-byte page; on the 4096 + 224-byte page it was made
// for, the table blocks of "Skip_MX31" with its own fields and BCH codes, and the per-socket "BADT" list page.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/DpsTableReader.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"

namespace skip_mx51_test {

using kit::FirstDiff;
namespace rd = kit::dps_reader;

constexpr uint32_t kScheme = 177;
constexpr const char* kFile = "BBMgr_Skip_MX51";
// The geometry the scheme is made for, on a small device: 512 blocks of 4 pages of 4096 + 224 bytes.
constexpr uint32_t kN = 512;
constexpr uint32_t kB = 250;
constexpr uint32_t kPpb = 4;
constexpr uint32_t kMain = 4096;
constexpr uint32_t kPage = 4320;
constexpr uint32_t kShift = 26;
constexpr uint32_t kBbt = 9;
constexpr uint64_t kBlockBytes = uint64_t(kPpb) * kPage;

uint32_t MapOf(uint32_t log, const std::vector<uint32_t>& bad) {
  if (log < kN - kB) return rd::SkipUp(log, bad);
  if (log >= kN - 4 && log < kN) return rd::GoodFromTop(kN - 1 - log, kN, bad);
  return 0xFFFFFFFFu;
}

void PutCode(uint8_t* sector) {
  const std::array<uint8_t, 14> code = rd::PlainBch8(sector, 524);
  std::memcpy(sector + 524, code.data(), code.size());
}

// Page 0 of the table blocks on a socket.
std::vector<uint8_t> Copy(const uint8_t* image, const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> want(image, image + kPage);
  uint8_t* p = want.data();
  rd::PutLe32(p + 40, 0xCB000002u);
  rd::PutLe32(p + rd::kGapBlock, MapOf(kN - kB - 4, bad));
  rd::PutLe32(p + 56, 1);
  rd::PutLe32(p + 60, 1);
  rd::PutLe32(p + rd::kBadCount, static_cast<uint32_t>(bad.size()));
  for (unsigned j = 0; j < 16; ++j) {
    const uint32_t block = rd::EntryBlock(p, j, kShift);
    if (rd::EntryKind(p, j, kShift) != 255 && block < kN) rd::PutLe32(p + rd::EntryAt(j, kShift) + 8, MapOf(block, bad));
  }
  PutCode(p);
  PutCode(p + 538);
  return want;
}

// The list page of a socket with bad blocks.
std::vector<uint8_t> ListPage(const uint8_t* image, const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> want(image, image + kPage);
  if (bad.empty()) return want;
  rd::PutLe32(want.data() + 4, static_cast<uint32_t>(bad.size()));
  for (size_t i = 0; i < bad.size() && i < 129; ++i) rd::PutLe32(want.data() + 8 + 4 * i, bad[i]);
  PutCode(want.data());
  return want;
}

class SkipMx51Test : public SchemeKit {
 protected:
  void SetUp() override {
    SchemeKit::SetUp();
    m_image = kit::StampedImage(0, kN * kBlockBytes, kPpb, kMain, kPage);
    rd::Table t;
    const uint32_t blocks[16] = {0, 511, 7, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300, 0xFFFFFFFFu};
    for (unsigned j = 0; j < 16; ++j) {
      t.block[j] = blocks[j];
      t.kind[j] = j == 2 ? 255 : 1;
    }
    t.WriteTo(TablePage(), kShift);
    std::memcpy(m_image.data() + kBbt * kBlockBytes, "BADT", 4);
    Publish();
  }
  uint8_t* TablePage() { return m_image.data() + (kN - 4) * kBlockBytes; }
  void Publish() { prog.host.SetImage(m_image); }
  void UseWindow(uint32_t first, uint32_t blocks) {
    kit::ImageWindow w = kit::ImageWindow::Blocks(first, blocks, kPpb, kMain, kPage);
    std::memcpy(w.Begin(), m_image.data() + first * kBlockBytes, blocks * kBlockBytes);
    SetWindow(std::move(w));
  }
  static SchemeSetup Geometry() {
    SchemeSetup s;
    s.scheme = kScheme;
    s.dev_blocks = kN;
    s.img_blocks = kN;
    s.blk_bad_max = kB;
    s.pages_per_blk = kPpb;
    s.page_size = kMain;
    s.spare_size = 224;
    return s;
  }

  std::vector<uint8_t> m_image;
};

TEST_F(SkipMx51Test, PlainBchModelMatchesTheDocumentedVectors) {
  std::vector<uint8_t> m(524, 0x00);
  EXPECT_EQ(rd::PlainBch8(m.data(), m.size()), (std::array<uint8_t, 14>{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC,
                                                                       0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}));
  m.assign(524, 0xFF);
  std::array<uint8_t, 14> erased;
  erased.fill(0xFF);
  EXPECT_EQ(rd::PlainBch8(m.data(), m.size()), erased);
}

TEST_F(SkipMx51Test, TableBlocksCarryTheSocketsCopyWithItsFieldsAndCodes) {
  SchemeSetup s = Geometry();
  s.bad = {{{3, 511}, {}, {100, 101, 509}, {0}}};
  prog.host.Select(1, 0, false);  // blocks up to N - B - 4 and N - 4 keep the host's choice
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_FALSE(prog.host.IsSelected(1, 0));
  for (uint32_t b : {kN - kB - 4, kN - 4, kN - 3, kN - 1}) EXPECT_TRUE(prog.host.IsSelected(1, b)) << b;
  for (uint32_t b : {kN - kB - 3, kN - 5}) EXPECT_FALSE(prog.host.IsSelected(1, b)) << b;
  EXPECT_EQ(Translate(kN - 1), (Phys{510, 511, 511, 511}));
  EXPECT_EQ(Translate(kN - 2), (Phys{509, 510, 510, 510}));
  EXPECT_EQ(Translate(kN - 3), (Phys{508, 509, 508, 509}));
  EXPECT_EQ(Translate(kN - 5), (Phys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));

  UseWindow(kN - 4, 4);
  for (unsigned d = 0; d < 4; ++d) {
    const std::vector<uint8_t> want = Copy(TablePage(), s.bad[d]);
    for (uint32_t blk = kN - 4; blk < kN; ++blk) {
      PageData pd = Page(blk, 0);
      ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      EXPECT_EQ(FirstDiff(pd.data[d], want.data(), kPage), -1) << "DUT " << d << " block " << blk;
      EXPECT_EQ(FirstDiff(Page(blk, 3).data[d], TablePage() + 3 * kPage, kPage), -1) << "pages 1..3 as the image";
    }
  }
  const uint8_t* dut0 = Page(kN - 1, 0).data[0];
  EXPECT_EQ(rd::EntryBlock(dut0, 1, kShift), 510u);
  EXPECT_EQ(rd::EntryBlock(dut0, 2, kShift), 7u) << "kind 255 keeps its block";
  EXPECT_EQ(rd::EntryBlock(dut0, 4, kShift), 10u);
  EXPECT_EQ(rd::EntryBlock(dut0, 15, kShift), 0xFFFFFFFFu) << "a block beyond the device keeps its value";
  EXPECT_EQ(rd::EntryBlock(dut0, 14, kShift), 0xFFFFFFFFu) << "a block of the gap has no place";
}

TEST_F(SkipMx51Test, ListPageNamesTheLastBlockBeforeAZeroEntry) {
  SchemeSetup s = Geometry();
  std::vector<uint32_t> many;
  for (uint32_t b = 300; b < 500; ++b) many.push_back(b);
  s.bad = {{{3, 20}, {}, many, {1}}};
  ASSERT_TRUE(StartRow(s).Ok());
  UseWindow(0, 16);
  PageData pd = Page(kBbt, 0);
  ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  const uint8_t* image = m_image.data() + kBbt * kBlockBytes;
  for (unsigned d = 0; d < 4; ++d)
    EXPECT_EQ(FirstDiff(pd.data[d], ListPage(image, s.bad[d]).data(), kPage), -1) << "DUT " << d;
  EXPECT_EQ(rd::Le32(pd.data[2] + 4), 200u);
  EXPECT_EQ(rd::Le32(pd.data[2] + 8 + 4 * 128), 428u) << "the 129th block is the last that fits";
  EXPECT_EQ(Page(kBbt, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(Page(kBbt + 1, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_TRUE(FailReports().empty());
}

TEST_F(SkipMx51Test, AMissingListSignatureReportsEachSocketOnceAndAStopLeavesNoImagePage) {
  std::memcpy(m_image.data() + kBbt * kBlockBytes, "XXXX", 4);  // four wrong bytes
  Publish();
  SchemeSetup s = Geometry();
  s.bad = {{{}, {3}, {4}, {5}}};
  ASSERT_TRUE(StartRow(s).Ok());
  UseWindow(0, 16);
  ClearRecords();
  prog.host.PushFailAnswer(1);
  prog.host.PushFailAnswer(0);
  PageData pd = Page(kBbt, 0);
  ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(FirstDiff(pd.data[0], m_image.data() + kBbt * kBlockBytes, kPage), -1) << "no bad block: the image's page";
  EXPECT_EQ(pd.data[1], nullptr);
  EXPECT_EQ(pd.data[2], nullptr);
  EXPECT_EQ(pd.data[3], nullptr);
  ASSERT_EQ(FailReports().size(), 2u);
  EXPECT_EQ(FailReports()[0].mask, 0x2);
  EXPECT_EQ(FailReports()[1].mask, 0x4);
  for (const sim::FailReport& r : FailReports()) {
    EXPECT_EQ(r.op, AlgorithmTypes::READ);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.data, 1u);
  }
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"BBT Signature is not correct in SKT3",
                                                  "BBT Signature is not correct in SKT2"}));
}

TEST_F(SkipMx51Test, SpecialMarkAtTheRawOffset) {
  SchemeSetup s = Geometry();
  s.user_params = {{"Bad Block Marker Offset", 3}, {"Special BB Mark Valid", 1}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(mark_offset, 183u);
  ASSERT_TRUE(scheme->HasSpecialBBmark());
  const uint16_t* t = scheme->GetSpecialBBmark();
  for (unsigned i = 0; i < 200; ++i) {
    const uint16_t want = i == 0 || i == 3 ? BBMARK_CMP_AND_LOW : i == 199 ? BBMARK_CMP_END : BBMARK_CMP_NONE;
    EXPECT_EQ(t[i], want) << i;
  }
  s.user_params = {{"Bad Block Marker Offset", 2}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(mark_offset, 96u);
  EXPECT_EQ(scheme->GetSpecialBBmark()[2], BBMARK_CMP_NONE) << "not valid: no moved entry";
}

TEST_F(SkipMx51Test, ErrorRows) {
  struct Row {
    const char* what;
    SchemeSetup setup;
    uint64_t refuse_alloc;  // 0: none; the host's calls: 4 maps, the mark table, 4 buffers
    RaisedError want;
  };
  SchemeSetup device;  // this device's page
  device.scheme = kScheme;
  auto with = [](SchemeSetup s, uint32_t marker, bool valid = false) {
    s.user_params = {{"Bad Block Marker Offset", marker}};
    if (valid) s.user_params.push_back({"Special BB Mark Valid", 1});
    return s;
  };
  SchemeSetup wide = Geometry();
  wide.data_width = 32;
  wide.page_size = 1024;
  wide.spare_size = 56;
  const std::string bad_marker = "Invalid setting for \"BB Marker Offset\"";
  const Row rows[] = {
      {"this device's page", device, 0, {40, 511, kFile, ""}},
      {"marker 0 on a 2048-word page", with(device, 0), 0, {553, 224, kFile, bad_marker}},
      {"marker 2 on a 2048-word page", with(device, 2), 0, {553, 232, kFile, bad_marker}},
      {"marker 3 on a 2048-word page", with(device, 3), 0, {553, 239, kFile, bad_marker}},
      {"marker beyond the mark table", with(Geometry(), 199, true), 0,
       {553, 660, kFile, "Invalid setting for \"Bad Block Marker Offset\": 199 (the mark table has 199 entries)"}},
      {"32-bit device", wide, 0, {553, 662, kFile, "device data width specified neither 16 nor 8!?"}},
      {"no memory for a map", Geometry(), 2, {553, 520, kFile, "No enough memory for the block map (4 x 2048 bytes)"}},
      {"no memory for the mark table", Geometry(), 5, {553, 650, kFile, "No enough memory for the special bad block mark table (400 bytes)"}},
      {"no memory for a page buffer", Geometry(), 7, {553, 672, kFile, "No Enough memory allocated\n"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ErrorOf(BuildRow(r.setup, r.refuse_alloc)), r.want);
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
  // A wrong table signature: the event log, then 40.
  TablePage()[3] = 0x41;
  Publish();
  EXPECT_EQ(ErrorOf(BuildRow(Geometry())), (RaisedError{40, 486, kFile, ""}));
  ASSERT_FALSE(EventLog().empty());
  EXPECT_EQ(EventLog().back(), "Wrong DPS Signature in data file");
}

// ---- Whole jobs ----

class SkipMx51Job : public JobHarness {};

TEST_F(SkipMx51Job, ThisDevicesPageIsRefusedBeforeAnyChipIsTouched) {
  job::Setup s;
  s.scheme = kScheme;
  s.image = job::Image(0, 2);
  Start(s);
  EXPECT_FALSE(Run({"powerup", "erase", "program"}));
  const sim::CallResult& init = Result("initialize");
  EXPECT_EQ(ErrorOf(init), (RaisedError{40, 511, kFile, ""}));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(Erased(dut, {0, 1})) << dut;
}

// An entry naming a block the device does not have keeps the image's value, and the event log names it.
TEST_F(SkipMx51Test, AnEntryBeyondTheDeviceIsNamedInTheEventLog) {
  ASSERT_TRUE(StartRow(Geometry()).Ok());
  std::vector<std::string> warnings;
  for (const std::string& l : EventLog())
    if (l.find("DPS table entry") != std::string::npos) warnings.push_back(l);
  EXPECT_EQ(warnings, (std::vector<std::string>{"WARNNING! DPS table entry #15 names block #4294967295 beyond the " +
                                                std::to_string(kN) + " device blocks, it is left unpatched\n"}));
}

}  // namespace skip_mx51_test

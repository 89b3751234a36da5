// Scheme test kit: builds any bad-block scheme by its registry number with this device's scheme values on the
// simulated host, drives it in the order the standard NAND algorithm does, and asks it for block counts,
// translations and page data per socket.
//
//   class MySchemeTest : public SchemeKit {};
//   TEST_F(MySchemeTest, SkipsBadBlocks) {
//     SchemeSetup setup;
//     setup.scheme = 1;
//     setup.bad[2] = {0, 1};                       // DUT 2
//     ASSERT_TRUE(Start(setup).Ok());              // build + one power-up
//     EXPECT_EQ(Translate(0), (Phys{0, 0, 2, 0}));
//     EXPECT_EQ(Source(0, 5), PageRef::Image(0, 5));  // shared page data: logical block 0, page 5
//   }
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "BlockRanges.h"
#include "SimFixture.h"
#include "UserParams.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeDriver.h"

namespace kit {

// This device: 16384 blocks of 64 pages of 2048 + 64 bytes, 8-bit bus, 320 bad blocks allowed.
constexpr uint32_t kDevBlocks = 16384;
constexpr uint32_t kPagesPerBlk = 64;
constexpr uint32_t kMainWords = 2048;
constexpr uint32_t kSpareWords = 64;
constexpr uint32_t kBlkBadMax = 320;
constexpr uint8_t kDataWidth = 8;
constexpr uint32_t kMainBytes = kMainWords * kDataWidth / 8;
constexpr uint32_t kPageBytes = (kMainWords + kSpareWords) * kDataWidth / 8;
constexpr const char* kSchemeParam = "Bad block handling type";

// Bad blocks by DUT index 0..3; physical blocks by DUT index.
using BadBlocks = std::array<std::vector<uint32_t>, 4>;
using Phys = std::array<uint32_t, 4>;

// The 13 scheme values of this device on a host.
BadBlockMgr::BB_SCHEME_PARAMS DeviceParams(FlashProgAPI* api);

// ---- Stamped pages ----
// Main area: a stamp of (logical block, page) in the first bytes, then a fill that depends on both; spare
// area 0xFF (no bad-block mark in the image).
constexpr uint32_t kStampBytes = 14;
void StampPage(uint8_t* page, uint32_t main_bytes, uint32_t page_bytes, uint32_t blk, uint32_t pg);

struct PageStamp {
  uint32_t blk;
  uint32_t page;
  bool operator==(const PageStamp& o) const { return blk == o.blk && page == o.page; }
};
// The stamp a page carries; none when the bytes are not a stamped page.
std::optional<PageStamp> ReadStamp(const uint8_t* page);

// Bytes [first_byte, first_byte + size) of the image in which page p of logical block b lies at
// (b * ppb + p) * page_bytes.
std::vector<uint8_t> StampedImage(uint64_t first_byte, uint64_t size, uint32_t ppb = kPagesPerBlk,
                                  uint32_t main_bytes = kMainBytes, uint32_t page_bytes = kPageBytes);

// The host's window onto part of the image (ImagePageInfo), holding its own copy of those bytes.
class ImageWindow {
 public:
  ImageWindow() = default;
  ImageWindow(uint64_t first_byte, uint64_t size, uint32_t ppb = kPagesPerBlk, uint32_t main_bytes = kMainBytes,
              uint32_t page_bytes = kPageBytes);
  // The window of whole logical blocks [first_blk, first_blk + blocks).
  static ImageWindow Blocks(uint32_t first_blk, uint32_t blocks, uint32_t ppb = kPagesPerBlk,
                            uint32_t main_bytes = kMainBytes, uint32_t page_bytes = kPageBytes);
  ImageWindow(const ImageWindow&) = delete;
  ImageWindow& operator=(const ImageWindow&) = delete;
  ImageWindow(ImageWindow&& other) noexcept { *this = std::move(other); }
  ImageWindow& operator=(ImageWindow&& other) noexcept;

  ImagePageInfo& Info() { return m_info; }
  uint8_t* Begin() { return m_bytes.data(); }
  uint64_t FirstByte() const { return m_info.buf_offset; }
  uint64_t Size() const { return m_bytes.size(); }

 private:
  void Point();
  std::vector<uint8_t> m_bytes;
  ImagePageInfo m_info{};
};

// What one socket receives for a page.
struct PageRef {
  enum Kind { kNone, kImage, kOther } kind = kNone;
  PageStamp stamp{0, 0};
  static PageRef None() { return PageRef{}; }
  static PageRef Image(uint32_t blk, uint32_t page) { return PageRef{kImage, {blk, page}}; }
  static PageRef Other() { return PageRef{kOther, {0, 0}}; }
  bool operator==(const PageRef& o) const { return kind == o.kind && (kind != kImage || stamp == o.stamp); }
};
std::ostream& operator<<(std::ostream& os, const PageRef& ref);

// The pages a scheme's own scans read, per socket, supplied by the test; a page not given reads erased (0xFF).
// Word j of a page is byte j by value on an 8-bit bus, bytes 2j and 2j + 1 (high, low) on a 16-bit one.
class PageSource {
 public:
  void Set(unsigned dut, uint32_t block, uint32_t page, std::vector<uint8_t> bytes);
  void SetAll(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes);  // every socket
  uint16_t Word(unsigned dut, uint32_t block, uint32_t page, uint32_t j, uint8_t data_width) const;

 private:
  std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> m_pages;  // (dut, block, page)
};

// A zero-filled initial bad block: the sockets it is bad on and the scheme's EraseBadBlockBeforeFillWithZeros.
struct ZeroFill {
  uint32_t block;
  bool erase_first;
  uint8_t sockets;
  bool operator==(const ZeroFill& o) const {
    return block == o.block && erase_first == o.erase_first && sockets == o.sockets;
  }
};
// A pre-programmed block as the scheme named it: entry, logical block, physical block per socket.
struct PreProg {
  uint32_t entry;
  uint32_t block;
  Phys phys;
  bool operator==(const PreProg& o) const { return entry == o.entry && block == o.block && phys == o.phys; }
};
std::ostream& operator<<(std::ostream& os, const ZeroFill& z);
std::ostream& operator<<(std::ostream& os, const PreProg& p);

}  // namespace kit

// One scheme run: the scheme, the host's user parameters, changed scheme values, the bad blocks of each socket
// and the sockets the host has enabled.
struct SchemeSetup {
  uint32_t scheme = 1;
  kit::Params user_params;
  std::optional<uint32_t> img_blocks;
  std::optional<uint32_t> blk_bad_max;
  std::optional<uint32_t> dev_blocks;
  std::optional<uint8_t> data_width;
  std::optional<uint32_t> page_size;   // main area, data words
  std::optional<uint32_t> spare_size;  // data words
  std::optional<uint32_t> pages_per_blk;
  kit::BadBlocks bad;
  uint8_t active_duts = 0x0F;
};

class SchemeKit : public SimFixture {
 protected:
  using Phys = kit::Phys;
  using PageRef = kit::PageRef;

  void SetUp() override;
  void TearDown() override;

  // ---- Set-up ----
  void Param(const std::string& name, uint32_t value) {
    prog.host.SetParam(name, value);
    m_params_set.push_back(name);
  }
  // A clean start for one row of a table: no scheme, none of the user parameters set through Param, this
  // device's scheme values, every DUT enabled, no allocation refusals, no records.
  void Fresh();
  void EnableDuts(uint8_t mask);  // DUT d enabled at the host when bit d is set
  uint16_t ActiveDuts();          // as the module reads them back
  // The window PageDataGet looks into (default: logical blocks 0..3).
  void SetWindow(kit::ImageWindow window) { m_window = std::move(window); }
  kit::ImageWindow& Window() { return m_window; }
  // The host's image (for ImageBufGet and the image-size text): stamped logical blocks 0 .. blocks - 1.
  void SetHostImage(uint32_t blocks);

  // ---- Driving the scheme as the algorithm does (the algorithm's sequences, bbm/SchemeDriver.h) ----
  // Construct through the registry, then GetBadBlockMarkOffset, Initialize, NewImageDataNotify.
  sim::CallResult Build(uint32_t scheme_id);
  // One power-up: GetBlocksToMarkBad (the blocks it lists join the table), NewDevicesNotify, ReportBadBlock per
  // bad block (ascending, with its socket mask), ReportBackBadBlock, PostBadBlockInfo, BadBlocksReadNotify (its
  // answer in value); then, for a scheme built with pre-programmed blocks, GetPreProgBlock per entry.
  sim::CallResult PowerUp(const kit::BadBlocks& bad);
  // Power-down: CleanUpGetBlocksToMarkBad with the lists GetBlocksToMarkBad filled; the mark page is erased.
  sim::CallResult PowerDown();
  // The first program's marking duties: FillBadBlocksWithZeros (always asked; zero_fill_asked stands for the
  // user parameter) and per initial bad block EraseBadBlockBeforeFillWithZeros, into zero_filled; then
  // GetNumBlocksPreProg / GetPreProgBlock, into pre_programmed.
  sim::CallResult FirstProgram(bool zero_fill_asked = false);
  // The scheme's own detection styles over `pages`: the page check (BB_MarkGetNumPages, BB_MarkQueryPage,
  // BB_MarkAnalyzePageResult per block) or the table scan (BB_TableGetNumPages, BB_TableQueryPage,
  // BB_TableAnalyzeResult), then the verdict (BB_GetBadBlockInfo into scan_table) as a SchemeDriver::Verdict in
  // value. The pages read, in order, go to pages_read.
  sim::CallResult CheckPagesScan();
  sim::CallResult TableScan();
  // The user parameters and sockets of setup, this device's scheme values with setup's changes, Build, PowerUp;
  // the first failing result or PowerUp's.
  sim::CallResult Start(const SchemeSetup& setup);
  // A row of a table: Fresh, then setup's parameters, values and sockets, then Build (no power-up).
  // refuse_alloc n > 0: the host refuses the build's n-th allocation.
  sim::CallResult BuildRow(const SchemeSetup& setup, uint64_t refuse_alloc = 0);
  // Fresh, then Start.
  sim::CallResult StartRow(const SchemeSetup& setup);
  void Destroy();  // DeleteObj; also done by TearDown

  // ---- Asking the scheme ----
  Phys Translate(uint32_t log);
  std::vector<Phys> TranslateRange(uint32_t first, uint32_t count);
  uint32_t ProgBlocks() { return scheme->NumBlocksProgGet(); }
  uint32_t ReadBlocks() { return scheme->NumBlocksReadGet(); }
  struct PageData {
    BadBlockMgr::DATA_MODE_E mode;
    std::array<uint8_t*, 4> data;
  };
  PageData Page(uint32_t blk, uint32_t page);  // PageDataGet on the current window
  // The page one socket gets, shared or its own (nullptr: none).
  const uint8_t* PageOf(uint32_t blk, uint32_t page, unsigned dut) {
    PageData pd = Page(blk, page);
    return pd.mode == BadBlockMgr::DATA_MODE_SHARED ? pd.data[0] : pd.data[dut];
  }
  // What each socket gets for a page (shared data reaches every socket).
  std::array<PageRef, 4> Sources(uint32_t blk, uint32_t page);
  PageRef Source(uint32_t blk, uint32_t page, unsigned dut = 0) { return Sources(blk, page)[dut]; }
  PageRef ReadSource(uint32_t blk, uint32_t page);  // PageDataGetRead

  // ---- What the host saw ----
  const std::vector<std::string>& EventLog() const { return prog.host.EventLog(); }
  const std::vector<sim::FailReport>& FailReports() const { return prog.host.FailReports(); }
  void ClearRecords() { prog.host.ClearRecords(); }

  BadBlockMgr::BB_SCHEME_PARAMS params{};
  BadBlockMgr* scheme = nullptr;
  uint32_t mark_offset = 0;       // GetBadBlockMarkOffset's answer at Build
  int mark_bad_result = 0;        // GetBlocksToMarkBad's answer at the last PowerUp
  std::vector<uint8_t> bb_table;  // one byte per device block, bit d = bad on DUT d, as reported last
  // What GetBlocksToMarkBad filled: kept from one power-up to the next, as the algorithm keeps them.
  int mark_counts[4] = {0, 0, 0, 0};
  uint32_t* mark_lists[4] = {nullptr, nullptr, nullptr, nullptr};
  std::vector<uint8_t> mark_page = std::vector<uint8_t>(kit::kPageBytes, 0xFF);
  int mark_pages = 0;
  std::vector<kit::ZeroFill> zero_filled;          // at the last FirstProgram
  std::vector<kit::PreProg> pre_programmed;        // at the last FirstProgram
  kit::PageSource pages;                           // what the scans read
  std::vector<std::pair<uint32_t, uint32_t>> pages_read;  // (block, page) of the last scan, in order
  std::vector<uint8_t> scan_table;                 // the scheme's table after the last scan

 private:
  class Chips;
  bool StartScan(const char* call);  // a scheme to scan with; the records of the last scan cleared
  SchemeDriver::MarkLists MarkLists() { return {mark_counts, mark_lists, mark_page.data(), &mark_pages}; }
  uint32_t PageBytes() const { return (params.page_size + params.spare_size) * (params.data_width / 8u); }
  void Apply(const SchemeSetup& setup);

  kit::ImageWindow m_window;
  std::vector<std::string> m_params_set;
  kit::BadBlocks m_bad;  // the factory bad blocks of the last PowerUp
  bool m_gives_back_pre_prog = false;  // the scheme had pre-programmed blocks when it was built
};

// The code, line, file and message of a failed call, for EXPECT_EQ.
struct RaisedError {
  uint32_t code;
  uint16_t line;
  std::string file;
  std::string message;
  bool operator==(const RaisedError& o) const {
    return code == o.code && line == o.line && file == o.file && message == o.message;
  }
};
std::ostream& operator<<(std::ostream& os, const RaisedError& e);
RaisedError ErrorOf(const sim::CallResult& result);
RaisedError ErrorOf(const FlashProgAPIError& error);

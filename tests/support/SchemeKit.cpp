/*
 * Makes page images whose bytes name their own logical block and page, runs a bad-block scheme on
 * simulated chips, and turns the page pointers the scheme returns back into those names. Build
 * comes first, since it stores the scheme pointer the later calls use; PowerUp then fills
 * bb_table, which FirstProgram needs, while the scans need only the scheme. PowerUp, FirstProgram
 * and the scans each give SchemeDriver a short-lived Chips object that answers from m_bad, pages
 * and params. The driver sequences run inside prog.host.Call, so their outcome reaches the test as
 * a CallResult.
 */
#include "SchemeKit.h"

#include <cstring>

#include "codec/ByteOrder.h"

namespace kit {
namespace {
constexpr uint8_t kMagic0 = 'S';
constexpr uint8_t kMagic1 = 'K';
constexpr uint32_t kCheckMix = 0x9E3779B1u;

// Unsigned arithmetic wraps, so every block and page number is valid input. For (0, 0) the result
// is 0x5A5A0000, so a zeroed check field does not pass for the first page.
uint32_t Check(uint32_t blk, uint32_t pg) { return (blk * kCheckMix) ^ (pg + 0x5A5A0000u); }
}  // namespace

BadBlockMgr::BB_SCHEME_PARAMS DeviceParams(FlashProgAPI* api) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = kDevBlocks;
  p.pages_per_blk = kPagesPerBlk;
  p.blk_bad_max = kBlkBadMax;
  p.page_size = kMainWords;
  p.spare_size = kSpareWords;
  p.flashapi_p = api;
  p.data_width = kDataWidth;
  return p;  // the five image-size values are 0 on this device
}

void StampPage(uint8_t* page, uint32_t main_bytes, uint32_t page_bytes, uint32_t blk, uint32_t pg) {
  // The fill repeats between pages: block 7, page 0 and block 0, page 31 both start from 217. Only
  // the stamp written over it tells them apart.
  for (uint32_t i = 0; i < page_bytes; ++i)
    page[i] = i < main_bytes ? static_cast<uint8_t>(blk * 31u + pg * 7u + i) : 0xFF;
  if (main_bytes < kStampBytes) return;
  page[0] = kMagic0;
  page[1] = kMagic1;
  // Bytes 2-5 hold the block, 6-9 the page and 10-13 the check, which with the two magic bytes
  // makes kStampBytes. ReadStamp must use the same offsets.
  bytes::StoreBE32(page + 2, blk);
  bytes::StoreBE32(page + 6, pg);
  bytes::StoreBE32(page + 10, Check(blk, pg));
}

std::optional<PageStamp> ReadStamp(const uint8_t* page) {
  if (page == nullptr || page[0] != kMagic0 || page[1] != kMagic1) return std::nullopt;
  const uint32_t blk = bytes::LoadBE32(page + 2), pg = bytes::LoadBE32(page + 6);
  // The magic alone could turn up in other data; the check ties both numbers to it. A non-null
  // page must have at least kStampBytes readable bytes.
  if (bytes::LoadBE32(page + 10) != Check(blk, pg)) return std::nullopt;
  return PageStamp{blk, pg};
}

std::vector<uint8_t> StampedImage(uint64_t first_byte, uint64_t size, uint32_t ppb, uint32_t main_bytes,
                                  uint32_t page_bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(size));
  std::vector<uint8_t> page(page_bytes);
  uint64_t pos = first_byte;
  while (pos < first_byte + size) {
    // The range may start and end inside a page. With 2112-byte pages, first_byte 3000 and size
    // 2000, the first pass takes page 1 from byte 888 (1224 bytes) and the second takes page 2
    // from byte 0, cut to the remaining 776.
    const uint64_t index = pos / page_bytes;
    const uint32_t in_page = static_cast<uint32_t>(pos % page_bytes);
    StampPage(page.data(), main_bytes, page_bytes, static_cast<uint32_t>(index / ppb),
              static_cast<uint32_t>(index % ppb));
    uint64_t n = page_bytes - in_page;
    if (n > first_byte + size - pos) n = first_byte + size - pos;
    std::memcpy(out.data() + (pos - first_byte), page.data() + in_page, static_cast<size_t>(n));
    pos += n;
  }
  return out;
}

ImageWindow::ImageWindow(uint64_t first_byte, uint64_t size, uint32_t ppb, uint32_t main_bytes, uint32_t page_bytes)
    : m_bytes(StampedImage(first_byte, size, ppb, main_bytes, page_bytes)) {
  m_info.buf_offset = static_cast<uint32_t>(first_byte);
  const uint64_t block_bytes = uint64_t(ppb) * page_bytes;
  m_info.start_blk = static_cast<uint32_t>(first_byte / block_bytes);
  // Rounds the end up so that a partly covered block counts. With 135168-byte blocks, bytes 135000
  // to 135999 touch blocks 0 and 1: start_blk is 0 and num_blks is 2.
  m_info.num_blks = static_cast<uint32_t>((first_byte + size + block_bytes - 1) / block_bytes - m_info.start_blk);
  Point();
}

ImageWindow ImageWindow::Blocks(uint32_t first_blk, uint32_t blocks, uint32_t ppb, uint32_t main_bytes,
                                uint32_t page_bytes) {
  const uint64_t block_bytes = uint64_t(ppb) * page_bytes;
  return ImageWindow(first_blk * block_bytes, blocks * block_bytes, ppb, main_bytes, page_bytes);
}

// The move constructor comes through here too. The pointers copied with m_info are set again from
// the moved buffer, and other is cleared before its own Point so that it ends with null pointers
// instead of addresses this window now owns.
ImageWindow& ImageWindow::operator=(ImageWindow&& other) noexcept {
  m_bytes = std::move(other.m_bytes);
  m_info = other.m_info;
  other.m_bytes.clear();
  other.Point();
  Point();
  return *this;
}

void ImageWindow::Point() {
  m_info.buf_p = m_bytes.empty() ? nullptr : m_bytes.data();
  // The end pointer is inclusive: it addresses the last byte, not one past it. An empty window
  // needs its own case because size() - 1 would wrap.
  m_info.buf_end_p = m_bytes.empty() ? nullptr : m_bytes.data() + (m_bytes.size() - 1);
}

std::ostream& operator<<(std::ostream& os, const PageRef& ref) {
  switch (ref.kind) {
    case PageRef::kNone:
      return os << "none";
    case PageRef::kOther:
      return os << "other data";
    case PageRef::kImage:
      return os << "image(" << ref.stamp.blk << ", " << ref.stamp.page << ")";
  }
  return os;
}

void PageSource::Set(unsigned dut, uint32_t block, uint32_t page, std::vector<uint8_t> bytes) {
  m_pages[{dut, block, page}] = std::move(bytes);
}

void PageSource::SetAll(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes) {
  for (unsigned d = 0; d < 4; ++d) Set(d, block, page, bytes);
}

// Missing bytes read as 0xFF one by one, not per word. A stored page {0x12, 0x34, 0x56} gives
// words 0x1234 and 0x56FF at width 16, and 0x12, 0x34, 0x56, 0xFF at width 8.
uint16_t PageSource::Word(unsigned dut, uint32_t block, uint32_t page, uint32_t j, uint8_t data_width) const {
  const auto it = m_pages.find({dut, block, page});
  const auto byte = [&](uint32_t i) -> uint16_t {
    return it == m_pages.end() || i >= it->second.size() ? 0xFF : it->second[i];
  };
  return data_width == 16 ? static_cast<uint16_t>(byte(2 * j) << 8 | byte(2 * j + 1)) : byte(j);
}

std::ostream& operator<<(std::ostream& os, const ZeroFill& z) {
  // The cast makes the socket mask print as a number, since a uint8_t would be written as a
  // character.
  return os << "{block " << z.block << (z.erase_first ? ", erased first" : "") << ", sockets 0x" << std::hex
            << unsigned(z.sockets) << std::dec << "}";
}

std::ostream& operator<<(std::ostream& os, const PreProg& p) {
  return os << "{entry " << p.entry << ", block " << p.block << ", phys " << p.phys[0] << " " << p.phys[1] << " "
            << p.phys[2] << " " << p.phys[3] << "}";
}

}  // namespace kit

// The chips as the kit's scheme sees them: the factory bad blocks of the last PowerUp and the test's pages; every
// block identifies, every page opens.
class SchemeKit::Chips final : public SchemeDevice {
 public:
  explicit Chips(SchemeKit& kit) : m_kit(kit) {}
  uint16_t ActiveSockets() override { return ActiveDUTMaskGet(); }
  // Table needs dev_blocks entries. Block 5 listed for DUTs 0 and 2 gives table[5] = 5; a repeated
  // entry changes nothing, and a block past the device is dropped. Disabled sockets are marked as
  // well.
  void ScanFactoryMarks(uint8_t* table) override {
    for (uint32_t b = 0; b < m_kit.params.dev_blocks; ++b) table[b] = 0;
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t b : m_kit.m_bad[d])
        if (b < m_kit.params.dev_blocks) table[b] = static_cast<uint8_t>(table[b] | (1u << d));
  }
  void WalkBlocks(const std::function<bool(uint32_t)>& visit) override {
    // The visitor runs in the loop condition, so its first false ends the walk.
    for (uint32_t b = 0; b < m_kit.params.dev_blocks && visit(b); ++b) {
    }
  }
  bool IdentifyBlock(uint32_t) override { return true; }
  void AddressBlock(uint32_t block) override { m_block = block; }
  // Compares the block last given to AddressBlock. Bits set in mask are ignored: with data 0xFF
  // and mask 0x0F, a chip word of 0xF0 matches, while 0x7F sets that socket's bit in results[j].
  // Sockets that are not active never report a mismatch.
  bool ComparePage(uint32_t page, const uint16_t* data, const uint16_t* mask, uint16_t* results) override {
    m_kit.pages_read.emplace_back(m_block, page);
    const uint16_t active = ActiveSockets();
    for (uint32_t j = 0; j < Words(); ++j) {
      results[j] = 0;
      for (unsigned d = 0; d < 4; ++d)
        if ((active & (1u << d)) && ((Word(d, m_block, page, j) ^ data[j]) & ~mask[j] & 0xFFFF) != 0)
          results[j] = static_cast<uint16_t>(results[j] | (1u << d));
    }
    return true;
  }
  // Fills all four buffers whether or not a socket is active, so each needs room for Words()
  // entries.
  bool ReadPage(uint32_t block, uint32_t page, uint16_t* const words[4]) override {
    m_kit.pages_read.emplace_back(block, page);
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t j = 0; j < Words(); ++j) words[d][j] = Word(d, block, page, j);
    return true;
  }
  uint32_t Words() const { return m_kit.params.page_size + m_kit.params.spare_size; }
  uint16_t Word(unsigned dut, uint32_t block, uint32_t page, uint32_t j) const {
    return m_kit.pages.Word(dut, block, page, j, m_kit.params.data_width);
  }

 private:
  SchemeKit& m_kit;
  uint32_t m_block = 0;
};

void SchemeKit::SetUp() {
  SimFixture::SetUp();
  params = kit::DeviceParams(&prog.host);
  EnableDuts(0x0F);
  m_window = kit::ImageWindow::Blocks(0, 4);
}

void SchemeKit::TearDown() {
  // The scheme is deleted before the base fixture is torn down, while prog.host, which its params
  // point to, is still in use.
  Destroy();
  SimFixture::TearDown();
}

void SchemeKit::EnableDuts(uint8_t mask) {
  for (unsigned d = 0; d < 4; ++d) prog.fpga.SetDutEnabled(d, (mask & (1u << d)) != 0);
}

uint16_t SchemeKit::ActiveDuts() { return ActiveDUTMaskGet(); }

void SchemeKit::SetHostImage(uint32_t blocks) {
  prog.host.SetImage(kit::StampedImage(0, uint64_t(blocks) * params.pages_per_blk * kit::kPageBytes));
}

sim::CallResult SchemeKit::Build(uint32_t scheme_id) {
  Destroy();
  Param(kit::kSchemeParam, scheme_id);
  for (unsigned d = 0; d < 4; ++d) mark_counts[d] = 0, mark_lists[d] = nullptr;
  mark_page.assign(PageBytes(), 0xFF);
  mark_pages = 0;
  return prog.host.Call("BuildScheme", [this] {
    // Storing the pointer in the callback gives the kit ownership at the hand-over, so Destroy can
    // still delete the scheme if a later build step raises.
    const auto built = [this](BadBlockMgr* s, uint32_t offset) {
      scheme = s;
      mark_offset = offset;
    };
    if (!SchemeDriver::Build(&params, nullptr, built)) {
      ADD_FAILURE() << "no scheme built";
      return;
    }
    m_gives_back_pre_prog = SchemeDriver::HasPreProgBlocks(*scheme);  // asked once, as Initialize does
  });
}

sim::CallResult SchemeKit::PowerUp(const kit::BadBlocks& bad) {
  if (scheme == nullptr) {
    ADD_FAILURE() << "PowerUp without a scheme";
    return sim::CallResult{};
  }
  m_bad = bad;
  // The table starts from zero at each power-up, so earlier bad blocks do not carry over. The mark
  // lists do; only Build resets them.
  bb_table.assign(params.dev_blocks, 0);
  return prog.host.Call("PowerUp", [this] {
    Chips chips(*this);
    chips.ScanFactoryMarks(bb_table.data());
    // The call's value is 1 when the scheme refuses the bad blocks and 0 otherwise; a refused
    // report raises error 553 instead.
    const SchemeDriver::Status told = SchemeDriver::PowerUp(*scheme, chips, bb_table.data(), params.dev_blocks,
                                                            MarkLists(), mark_bad_result);
    if (told == SchemeDriver::kReportRefused)
      prog.host.ExceptionThrow(553, 0, "stdnand", "Unknown error calling ReportBadBlock");
    // The blocks a first program took out of the host's selection come back (the kit keeps no selection).
    if (told == SchemeDriver::kDone && m_gives_back_pre_prog)
      SchemeDriver::ForEachPreProgBlock(*scheme, [](uint32_t, uint32_t, uint32_t*) { return 0; });
    return told == SchemeDriver::kBadBlocksRefused;
  });
}

sim::CallResult SchemeKit::PowerDown() {
  if (scheme == nullptr) {
    ADD_FAILURE() << "PowerDown without a scheme";
    return sim::CallResult{};
  }
  mark_page.assign(PageBytes(), 0xFF);
  return prog.host.Call("PowerDown", [this] { SchemeDriver::PowerDown(*scheme, MarkLists()); });
}

sim::CallResult SchemeKit::FirstProgram(bool zero_fill_asked) {
  // Build leaves bb_table alone, so after a rebuild PowerUp must run again before the table
  // describes the new scheme.
  if (scheme == nullptr || bb_table.empty()) {
    ADD_FAILURE() << "FirstProgram without a scheme and a power-up";
    return sim::CallResult{};
  }
  zero_filled.clear();
  pre_programmed.clear();
  return prog.host.Call("FirstProgram", [this, zero_fill_asked] {
    Chips chips(*this);
    if (SchemeDriver::ZeroFillWanted(*scheme, zero_fill_asked))
      SchemeDriver::FillBadBlocks(*scheme, chips, bb_table.data(), params.dev_blocks, [this](uint32_t b, bool erase) {
        zero_filled.push_back(kit::ZeroFill{b, erase, bb_table[b]});
      });
    if (!SchemeDriver::HasPreProgBlocks(*scheme)) return 0;
    return SchemeDriver::ForEachPreProgBlock(*scheme, [this](uint32_t e, uint32_t b, uint32_t* phys) {
      // The four physical numbers are copied, so the record does not depend on phys after the
      // visitor returns.
      pre_programmed.push_back(kit::PreProg{e, b, {phys[0], phys[1], phys[2], phys[3]}});
      return 0;
    });
  });
}

bool SchemeKit::StartScan(const char* call) {
  if (scheme == nullptr) {
    ADD_FAILURE() << call << " without a scheme";
    return false;
  }
  pages_read.clear();
  // The verdict goes into a table of its own, leaving bb_table as the last power-up made it.
  scan_table.assign(params.dev_blocks, 0);
  return true;
}

sim::CallResult SchemeKit::CheckPagesScan() {
  if (!StartScan("CheckPagesScan")) return sim::CallResult{};
  return prog.host.Call("CheckPagesScan", [this] {
    Chips chips(*this);
    // One entry per data word, not per byte. The sizes follow params, as ComparePage's loop does.
    std::vector<uint16_t> data(chips.Words()), mask(chips.Words()), results(chips.Words());
    SchemeDriver::CheckPages(*scheme, chips, params.pages_per_blk,
                             SchemeDriver::CheckBuffers{data.data(), mask.data(), results.data()});
    return static_cast<int>(SchemeDriver::SchemeVerdict(*scheme, chips, scan_table.data()));
  });
}

sim::CallResult SchemeKit::TableScan() {
  if (!StartScan("TableScan")) return sim::CallResult{};
  return prog.host.Call("TableScan", [this] {
    Chips chips(*this);
    std::array<std::vector<uint16_t>, 4> words;
    for (auto& w : words) w.assign(chips.Words(), 0);
    uint16_t* const buffers[4] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
    SchemeDriver::ReadTablePages(*scheme, chips, uint64_t(params.pages_per_blk) * params.dev_blocks, buffers);
    return static_cast<int>(SchemeDriver::SchemeVerdict(*scheme, chips, scan_table.data()));
  });
}

// The window, the host image, pages and bb_table stay as they were; a row that needs others must
// set them itself.
void SchemeKit::Fresh() {
  Destroy();
  for (const std::string& name : m_params_set) prog.host.RemoveParam(name);
  m_params_set.clear();
  params = kit::DeviceParams(&prog.host);
  EnableDuts(0x0F);
  prog.host.ClearAllocRefusals();
  ClearRecords();
}

void SchemeKit::Apply(const SchemeSetup& setup) {
  for (const auto& p : setup.user_params) Param(p.first, p.second);
  // Starting from the device values keeps an earlier setup's changes out. The optionals are tested
  // for presence, so an explicit 0 is applied. User parameters from earlier setups stay until
  // Fresh removes them.
  params = kit::DeviceParams(&prog.host);
  if (setup.img_blocks) params.img_blocks = *setup.img_blocks;
  if (setup.blk_bad_max) params.blk_bad_max = *setup.blk_bad_max;
  if (setup.dev_blocks) params.dev_blocks = *setup.dev_blocks;
  if (setup.data_width) params.data_width = *setup.data_width;
  if (setup.page_size) params.page_size = *setup.page_size;
  if (setup.spare_size) params.spare_size = *setup.spare_size;
  if (setup.pages_per_blk) params.pages_per_blk = *setup.pages_per_blk;
  EnableDuts(setup.active_duts);
}

sim::CallResult SchemeKit::BuildRow(const SchemeSetup& setup, uint64_t refuse_alloc) {
  Fresh();
  Apply(setup);
  // The host counts allocations over its whole run, so n is added to the current count: after 12
  // calls, refuse_alloc 3 refuses call 15. This must follow Fresh, which clears refusals.
  if (refuse_alloc != 0) prog.host.RefuseAllocCall(prog.host.AllocCalls() + refuse_alloc);
  return Build(setup.scheme);
}

sim::CallResult SchemeKit::StartRow(const SchemeSetup& setup) {
  Fresh();
  return Start(setup);
}

sim::CallResult SchemeKit::Start(const SchemeSetup& setup) {
  Apply(setup);
  sim::CallResult built = Build(setup.scheme);
  // A call can end well and still leave no scheme, so both are checked before PowerUp.
  if (!built.Ok() || scheme == nullptr) return built;
  return PowerUp(setup.bad);
}

void SchemeKit::Destroy() {
  BadBlockMgr::DeleteObj(scheme);
  // Keeps a second Destroy from deleting the same object, and lets the null checks in PowerUp,
  // PowerDown, FirstProgram and StartScan work.
  scheme = nullptr;
}

kit::Phys SchemeKit::Translate(uint32_t log) {
  // A socket the scheme leaves unwritten shows up as 0xDEADBEEF instead of passing for block 0.
  Phys phys{0xDEADBEEFu, 0xDEADBEEFu, 0xDEADBEEFu, 0xDEADBEEFu};
  scheme->BlockNumTranslate(log, phys.data());
  return phys;
}

std::vector<kit::Phys> SchemeKit::TranslateRange(uint32_t first, uint32_t count) {
  std::vector<Phys> out;
  for (uint32_t log = first; log < first + count; ++log) out.push_back(Translate(log));
  return out;
}

SchemeKit::PageData SchemeKit::Page(uint32_t blk, uint32_t page) {
  // If the scheme sets nothing, the null pointers make every socket read as "none" in Sources.
  PageData out{BadBlockMgr::DATA_MODE_PER_SOCKET, {nullptr, nullptr, nullptr, nullptr}};
  scheme->PageDataGet(blk, page, out.mode, out.data.data(), m_window.Info());
  return out;
}

namespace {
kit::PageRef RefOf(const uint8_t* data) {
  if (data == nullptr) return kit::PageRef::None();
  std::optional<kit::PageStamp> stamp = kit::ReadStamp(data);
  return stamp ? kit::PageRef::Image(stamp->blk, stamp->page) : kit::PageRef::Other();
}
}  // namespace

std::array<kit::PageRef, 4> SchemeKit::Sources(uint32_t blk, uint32_t page) {
  PageData pd = Page(blk, page);
  std::array<PageRef, 4> out;
  // In shared mode only data[0] is looked at, and its page is reported for all four sockets.
  for (unsigned d = 0; d < 4; ++d) out[d] = RefOf(pd.mode == BadBlockMgr::DATA_MODE_SHARED ? pd.data[0] : pd.data[d]);
  return out;
}

kit::PageRef SchemeKit::ReadSource(uint32_t blk, uint32_t page) {
  uint8_t* dst = nullptr;
  scheme->PageDataGetRead(blk, page, dst, m_window.Info());
  return RefOf(dst);
}

std::ostream& operator<<(std::ostream& os, const RaisedError& e) {
  return os << "{" << e.code << ", line " << e.line << " of " << e.file << ", \"" << e.message << "\"}";
}

RaisedError ErrorOf(const sim::CallResult& result) {
  // A call that raised nothing still gives a comparable value, so a mismatch prints readable text.
  if (!result.raised) return RaisedError{0, 0, "", "(nothing raised)"};
  return RaisedError{result.code, result.line, result.file, result.message};
}

RaisedError ErrorOf(const FlashProgAPIError& error) {
  return RaisedError{error.Code(), error.Line(), error.File(), error.Message()};
}

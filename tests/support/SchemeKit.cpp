#include "SchemeKit.h"

#include <cstring>

#include "codec/ByteOrder.h"

namespace kit {
namespace {
constexpr uint8_t kMagic0 = 'S';
constexpr uint8_t kMagic1 = 'K';
constexpr uint32_t kCheckMix = 0x9E3779B1u;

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
  for (uint32_t i = 0; i < page_bytes; ++i)
    page[i] = i < main_bytes ? static_cast<uint8_t>(blk * 31u + pg * 7u + i) : 0xFF;
  if (main_bytes < kStampBytes) return;
  page[0] = kMagic0;
  page[1] = kMagic1;
  bytes::StoreBE32(page + 2, blk);
  bytes::StoreBE32(page + 6, pg);
  bytes::StoreBE32(page + 10, Check(blk, pg));
}

std::optional<PageStamp> ReadStamp(const uint8_t* page) {
  if (page == nullptr || page[0] != kMagic0 || page[1] != kMagic1) return std::nullopt;
  const uint32_t blk = bytes::LoadBE32(page + 2), pg = bytes::LoadBE32(page + 6);
  if (bytes::LoadBE32(page + 10) != Check(blk, pg)) return std::nullopt;
  return PageStamp{blk, pg};
}

std::vector<uint8_t> StampedImage(uint64_t first_byte, uint64_t size, uint32_t ppb, uint32_t main_bytes,
                                  uint32_t page_bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(size));
  std::vector<uint8_t> page(page_bytes);
  uint64_t pos = first_byte;
  while (pos < first_byte + size) {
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
  m_info.num_blks = static_cast<uint32_t>((first_byte + size + block_bytes - 1) / block_bytes - m_info.start_blk);
  Point();
}

ImageWindow ImageWindow::Blocks(uint32_t first_blk, uint32_t blocks, uint32_t ppb, uint32_t main_bytes,
                                uint32_t page_bytes) {
  const uint64_t block_bytes = uint64_t(ppb) * page_bytes;
  return ImageWindow(first_blk * block_bytes, blocks * block_bytes, ppb, main_bytes, page_bytes);
}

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

}  // namespace kit

void SchemeKit::SetUp() {
  SimFixture::SetUp();
  params = kit::DeviceParams(&prog.host);
  EnableDuts(0x0F);
  m_window = kit::ImageWindow::Blocks(0, 4);
}

void SchemeKit::TearDown() {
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
  return prog.host.Call("BuildScheme", [this] {
    scheme = BadBlockMgr::Construct(&params, nullptr);
    if (scheme == nullptr) {
      ADD_FAILURE() << "no scheme built";
      return;
    }
    mark_offset = scheme->GetBadBlockMarkOffset();
    scheme->Initialize();
    scheme->NewImageDataNotify();
  });
}

sim::CallResult SchemeKit::PowerUp(const kit::BadBlocks& bad) {
  if (scheme == nullptr) {
    ADD_FAILURE() << "PowerUp without a scheme";
    return sim::CallResult{};
  }
  bb_table.assign(params.dev_blocks, 0);
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d])
      if (b < params.dev_blocks) bb_table[b] = static_cast<uint8_t>(bb_table[b] | (1u << d));
  return prog.host.Call("PowerUp", [this] {
    int counts[4] = {0, 0, 0, 0};
    uint32_t* lists[4] = {nullptr, nullptr, nullptr, nullptr};
    int pages = 0;
    std::vector<uint8_t> mark_page(kit::kPageBytes, 0xFF);
    mark_bad_result = scheme->GetBlocksToMarkBad(counts, lists, mark_page.data(), &pages);
    if (mark_bad_result != 2) {
      const uint16_t active = ActiveDUTMaskGet();
      for (unsigned d = 0; d < 4; ++d)
        for (int i = 0; (active & (1u << d)) && lists[d] != nullptr && i < counts[d]; ++i)
          if (lists[d][i] < bb_table.size())
            bb_table[lists[d][i]] = static_cast<uint8_t>(bb_table[lists[d][i]] | (1u << d));
    }
    scheme->NewDevicesNotify();
    for (uint32_t b = 0; b < bb_table.size(); ++b) {
      if (bb_table[b] == 0) continue;
      if (scheme->ReportBadBlock(bb_table[b], b) != 0)
        prog.host.ExceptionThrow(553, 0, "stdnand", "Unknown error calling ReportBadBlock");
    }
    scheme->ReportBackBadBlock(bb_table.data());
    scheme->PostBadBlockInfo();
    return scheme->BadBlocksReadNotify();
  });
}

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

sim::CallResult SchemeKit::BuildRow(const SchemeSetup& setup) {
  Fresh();
  Apply(setup);
  return Build(setup.scheme);
}

sim::CallResult SchemeKit::StartRow(const SchemeSetup& setup) {
  Fresh();
  return Start(setup);
}

sim::CallResult SchemeKit::Start(const SchemeSetup& setup) {
  Apply(setup);
  sim::CallResult built = Build(setup.scheme);
  if (!built.Ok() || scheme == nullptr) return built;
  return PowerUp(setup.bad);
}

void SchemeKit::Destroy() {
  BadBlockMgr::DeleteObj(scheme);
  scheme = nullptr;
}

kit::Phys SchemeKit::Translate(uint32_t log) {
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
  if (!result.raised) return RaisedError{0, 0, "", "(nothing raised)"};
  return RaisedError{result.code, result.line, result.file, result.message};
}

RaisedError ErrorOf(const FlashProgAPIError& error) {
  return RaisedError{error.Code(), error.Line(), error.File(), error.Message()};
}

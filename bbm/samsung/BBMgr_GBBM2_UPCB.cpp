// Scheme 28 "Samsung GBBM2_UPCB": the GBBM2 layout (bbm/samsung/RbaControl.h) with four-sector control pages
// on 1024- and 2048-word pages, a header copy in both UPCBs, each naming the other, and the LPCB's first page
// taken from a block the user chooses ("LPCB location in image file"). The control blocks are read back; the
// host's selection decides whether they are programmed.
//
// Four-sector control pages, per socket:
//   UPCB#1 / UPCB#2 page 0   header, header, image sectors 2-3 (chunks alike); UPCB#2's header names UPCB#1
//   UPCB#1 / UPCB#2 page 1   unlocked map, map, two empty map sectors; the map's chunk four times
//   LPCB page 0              LOCKPCHD header twice, sectors 2-3 of the source page
//   LPCB page 1              locked map as above
//   pages 2 and up           0xFF
// The source is page 0 of the LPCB's own logical block (location 0) or of the image's last device block
// (1; 2 for programming only), fetched from the host when the window does not hold it.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/samsung/RbaFamily.h"
#include "codec/ByteOrder.h"
#include "platform/Kernel.h"

class BBMgr_GBBM2_UPCB : public SchemeOf<BBMgr_GBBM2_UPCB, RbaFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{28, "Samsung GBBM2_UPCB", "bbm/samsung/BBMgr_GBBM2_UPCB.cpp"};

  static constexpr uint16_t kLineLocation = 296;
  static constexpr uint16_t kLineExtraPage = 264;
  static constexpr uint16_t kLineExtraRange = 620;
  static constexpr uint16_t kLineExtraFetch = 633;
  static constexpr uint16_t kLineReadOutside = 660;
  static constexpr ParamRecord kLocation{"LPCB location in image file", kParamMissing, kLineLocation};

  enum LpcbLocation : uint32_t { kOwnBlock = 0, kLastBlock = 1, kLastBlockProgramOnly = 2 };

  // Read back whole; the host's selection decides whether the control blocks are programmed.
  static constexpr RbaLayout kLayout = RbaLayout::Gbbm2(RbaControl::Gbbm2SpareWide).ReadsSpecials(false);

  using SchemeOf::SchemeOf;
  ~BBMgr_GBBM2_UPCB() override { delete[] m_extra_page_p; }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (m_control.Gbbm2Page(blk, page, mode, data, info)) return 0;
    const uint32_t s = blk - m_control.DataBlocks();
    m_control.RequireFourSectorPage();
    if (page >= 2) {
      mode = DATA_MODE_SHARED;
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
      return 0;
    }
    const bool lpcb = s == rba::kLpcb;
    mode = DATA_MODE_PER_SOCKET;
    if (page == 1) {
      for (unsigned d = 0; d < kSockets; ++d)
        data[d] = m_control.MapPage(d, lpcb ? kRbaLockedMap : kRbaUnlockedMap);
      return 0;
    }
    const uint8_t* source = lpcb && m_LPCB_Location != kOwnBlock ? ExtraPage(m_dev_blocks - 1, 0, info)
                                                                 : m_control.ImagePage(blk, 0, info);
    for (unsigned d = 0; d < kSockets; ++d) {
      uint8_t* out = m_control.HeaderPage(d, lpcb ? kRbaLockpchd : kRbaUlockpch, source);
      if (s == rba::kUpcb2) NameOtherCopy(out, m_control.Block(d, rba::kUpcb1));
      data[d] = out;
    }
    return 0;
  }

  // The LPCB of location 1 reads back at the image position of the last device block: that page must lie in the
  // host's window, since nothing fetched into a buffer of the scheme reaches the host.
  int PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
    if (m_LPCB_Location != kLastBlock || blk != m_control.DataBlocks() + rba::kLpcb)
      return BadBlockMgr::PageDataGetRead(blk, page, dst, info);
    const uint32_t target = m_dev_blocks - 1;
    CheckExtra(target, page);
    dst = WindowPage(target, page, info);
    if (dst == nullptr)
      RaiseF(kErrParam, kLineReadOutside,
             "LPCB read (page %" PRIu32 ") belongs at image block %" PRIu32
             ", outside the host's read window: read with a window that holds the last device block",
             page, target);
    return 0;
  }

  // The image page at an absolute block and page, from the window or fetched whole into the scheme's buffer.
  virtual int PageDataGetExtra(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    uint8_t* p = ExtraPage(blk, page, info);
    for (unsigned d = 0; d < kSockets; ++d) data[d] = p;
    return 0;
  }

 protected:
  void TakeOwnBuffers() override {
    if (m_extra_page_p == nullptr) m_extra_page_p = NewBuffer(m_page_sz_bytes, 0xFF, "the image page", kLineExtraPage);
  }
  void ReadOwnParams() override {
    m_LPCB_Location = ParamValue(kLocation);
    char line[64] = "";
    switch (m_LPCB_Location) {
      case kOwnBlock:
        PostLine("m_LPCB_Location=0, Next block after UPCB#2");
        break;
      case kLastBlock:
        PostLine("m_LPCB_Location=1, Last block of device image");
        break;
      case kLastBlockProgramOnly:
        PostLine("m_LPCB_Location=2, Last block of device image (DLL handle)");
        break;
      default:
        std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %" PRIu32 " is larger than 2", m_LPCB_Location);
        PostLine(line);
        m_LPCB_Location = kOwnBlock;
        break;
    }
  }
 private:
  void PostLine(const char* line) const {
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost(line);
  }

  uint64_t ImageOffset(uint32_t blk, uint32_t page) const {
    return (uint64_t(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
  }
  void CheckExtra(uint32_t blk, uint32_t page) const {
    // The host takes 32-bit image addresses.
    const uint64_t off = ImageOffset(blk, page);
    if (off >= uint64_t(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes || page >= m_pages_per_blk ||
        off > UINT32_MAX - m_page_sz_bytes)
      Raise(kErrRange, kLineExtraRange, nullptr);
  }
  // The page's place in the host's window; none when it does not lie wholly inside.
  uint8_t* WindowPage(uint32_t blk, uint32_t page, const ImagePageInfo& info) const {
    const uint64_t off = ImageOffset(blk, page);
    const uintptr_t first = reinterpret_cast<uintptr_t>(info.buf_p);
    const uintptr_t last = reinterpret_cast<uintptr_t>(info.buf_end_p);
    if (info.buf_p == nullptr || last < first || off < info.buf_offset) return nullptr;
    if (off - info.buf_offset + m_page_sz_bytes > uint64_t(last - first) + 1) return nullptr;
    return info.buf_p + static_cast<size_t>(off - info.buf_offset);
  }
  uint8_t* ExtraPage(uint32_t blk, uint32_t page, const ImagePageInfo& info) {
    CheckExtra(blk, page);
    if (uint8_t* in_window = WindowPage(blk, page, info)) return in_window;
    uint8_t* p = m_extra_page_p;
    const uint32_t got = m_flashapi_p != nullptr
                             ? m_flashapi_p->ImageBufGet(static_cast<uint32_t>(ImageOffset(blk, page)), &p,
                                                         m_page_sz_bytes)
                             : 0;
    if (got == 0) Raise(kErrRange, kLineExtraFetch, nullptr);
    if (got < m_page_sz_bytes)
      RaiseF(kErrRange, kLineExtraFetch,
             "Image block %" PRIu32 " page %" PRIu32 ": the host supplied %" PRIu32 " of %" PRIu32 " bytes", blk, page,
             got, m_page_sz_bytes);
    return m_extra_page_p;
  }

  // UPCB#2's header copies name UPCB#1: the block field of sectors 0 and 1, in the buffers' byte order.
  void NameOtherCopy(uint8_t* page, uint32_t upcb1) const {
    for (uint32_t k = 0; k < 2; ++k) {
      uint8_t* field = page + k * rba::kSectorBytes + 10;
      bytes::StoreLE16(field, static_cast<uint16_t>(upcb1));
      if (m_control.SwapsWords()) rba::SwapBytePairs(field, 2);
    }
  }

  uint8_t* m_extra_page_p = nullptr;
  uint32_t m_LPCB_Location = kOwnBlock;
};

BB_SCHEME_REGISTER(BBMgr_GBBM2_UPCB)

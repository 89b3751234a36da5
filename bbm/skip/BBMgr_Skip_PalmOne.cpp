// Scheme 39 "Skip PalmOne": the skip layout over the whole device; a chip with three or more bad blocks among
// blocks 0..3 fails its socket; page 15 of logical block 0 is, per socket, a list of the socket's bad blocks.
//
// List page (PalmBadBlockListPage), every byte 0xFF unless listed:
//   0          CE FA AD BA                       start magic, bytes as they stand
//   4          n, little-endian 32-bit           the socket's listed bad blocks
//   8 + 4k     k-th bad block, little-endian     ascending
//   8 + 4n     AF DE FE CA                       end magic
//   main + 1   CRC, little-endian                mark offset 0 (a 2048-word main area): spare bytes 1..4
//   main + 0   CRC, little-endian                mark offset 5: spare bytes 0..3
// The CRC is codec::calc_crc over the first main-area-words bytes. "BB: max allowed" is refused when the list
// could outgrow the main area, or the CRC field the page.
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "bbm/skip/SkipFamily.h"
#include "codec/ByteOrder.h"
#include "codec/Crc.h"
#include "platform/Kernel.h"

class BBMgr_Skip_PalmOne : public SchemeOf<BBMgr_Skip_PalmOne, SkipFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{39, "Skip PalmOne", "bbm/skip/BBMgr_Skip_PalmOne.cpp"};

  // Layout.
  static constexpr uint32_t kListBlock = 0;
  static constexpr uint32_t kListPage = 15;
  static constexpr uint32_t kMagicStart = 0xCEFAADBA;  // stored most significant byte first
  static constexpr uint32_t kMagicEnd = 0xAFDEFECA;
  static constexpr uint32_t kListFrame = 12;  // both magic words and the count
  static constexpr uint32_t kCrcBytes = 4;
  static constexpr uint32_t kLargeMainWords = 2048;
  static constexpr uint32_t kSmallPageMarkOffset = 5;
  static constexpr uint32_t kEarlyBlocks = 4;
  static constexpr uint32_t kEarlyBadAllowed = 2;

  // Lines the host receives.
  static constexpr uint16_t kLineListTooLong = 131;
  static constexpr uint16_t kLinePageBuffer = 140;
  static constexpr uint16_t kLineListBuffer = 141;
  static constexpr uint16_t kLineHighBytes = 142;
  static constexpr uint16_t kLineLowBytes = 143;

  using SchemeOf::SchemeOf;

  ~BBMgr_Skip_PalmOne() override {
    for (unsigned d = 0; d < kSockets; ++d) {
      m_BBCount[d] = 0;
      HostFree(m_ListPage[d]);
      HostFree(m_BBList[d]);
      HostFree(m_BBHighByte[d]);
      HostFree(m_BBLowByte[d]);
    }
  }

  void Initialize() override {
    m_ListMagicStart = kMagicStart;
    m_ListMagicEnd = kMagicEnd;
    const uint32_t mark_offset = m_page_size == kLargeMainWords ? 0 : kSmallPageMarkOffset;
    RefuseOversizedList(mark_offset);
    for (unsigned d = 0; d < kSockets; ++d) {
      if (m_ListPage[d] == nullptr)
        m_ListPage[d] = HostAllocOf<uint8_t>(PageBufBytes(), "the list page", kLinePageBuffer);
      if (m_BBList[d] == nullptr)
        m_BBList[d] = HostAllocOf<uint32_t>(ListEntries(), "the bad block list", kLineListBuffer);
      if (m_BBHighByte[d] == nullptr)
        m_BBHighByte[d] = HostAllocOf<uint8_t>(m_dev_blocks, "the bad block high bytes", kLineHighBytes);
      if (m_BBLowByte[d] == nullptr)
        m_BBLowByte[d] = HostAllocOf<uint8_t>(m_dev_blocks, "the bad block low bytes", kLineLowBytes);
      std::memset(m_ListPage[d], 0xFF, PageBufBytes());
      for (uint32_t k = 0; k < ListEntries(); ++k) m_BBList[d][k] = 0xFFFFFFFFu;
      m_BBCount[d] = 0;
    }
    m_bbmark_offset = mark_offset;
    BadBlockMgr::Initialize();
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (blk != kListBlock || page != kListPage) return SkipFamily::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = BuildListPage(d);
    return 0;
  }

  bool BadBlocksReadNotify() override {
    const bool stop = SkipFamily::BadBlocksReadNotify();
    return MapBlocks(stop) || stop;
  }

 private:
  uint32_t PageBufBytes() const { return m_page_sz_bytes > m_full_page_size ? m_page_sz_bytes : m_full_page_size; }
  uint32_t ListEntries() const { return m_dev_blocks / 2; }  // 2N bytes
  uint32_t CrcAt(uint32_t mark_offset) const { return mark_offset == 0 ? m_page_size + 1 : m_page_size; }

  // Up to "BB: max allowed" entries are listed: their page must fit the main area, the list buffer and the
  // byte arrays, and the CRC field the page.
  void RefuseOversizedList(uint32_t mark_offset) const {
    const uint64_t list_bytes = kListFrame + uint64_t(m_blk_bad_max) * 4;
    if (list_bytes > m_page_size || m_blk_bad_max > ListEntries() ||
        uint64_t(CrcAt(mark_offset)) + kCrcBytes > PageBufBytes())
      RaiseF(kErrParam, kLineListTooLong,
             "'BB: max allowed' of %" PRIu32 " makes the bad block list page too long (%" PRIu64 " bytes of %" PRIu32
             ")",
             m_blk_bad_max, list_bytes, m_page_size);
  }

  // Per socket: the list put together from its low and high bytes; three or more early bad blocks fail the
  // socket, once (not a socket that is out already). True when the host answered stop.
  bool MapBlocks(bool stopped) {
    bool stop = stopped;
    for (unsigned d = 0; d < kSockets; ++d) {
      if (m_BBList[d] == nullptr || m_BBLowByte[d] == nullptr || m_BBHighByte[d] == nullptr) continue;
      uint32_t n = BadBlkEntries(d);
      if (n > ListEntries()) n = ListEntries();
      uint32_t early = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = BadBlkEntry(d, k).block;
        if (b < kEarlyBlocks && ++early > kEarlyBadAllowed && !stop &&
            FailSocketF(d, SocketFailure(), "Too many early bad blocks on Skt%d", static_cast<int>(d)))
          stop = true;
        m_BBLowByte[d][k] = static_cast<uint8_t>(b & 0xFF);
        m_BBHighByte[d][k] = static_cast<uint8_t>((b >> 8) & 0xFF);
        m_BBList[d][k] = uint32_t(m_BBLowByte[d][k]) | uint32_t(m_BBHighByte[d][k]) << 8;
      }
      for (uint32_t k = n; k < ListEntries(); ++k) m_BBList[d][k] = 0xFFFFFFFFu;
      m_BBCount[d] = n;
    }
    return stop;
  }

  uint8_t* BuildListPage(unsigned d) {
    uint8_t* page = m_ListPage[d];
    if (page == nullptr) return nullptr;
    std::memset(page, 0xFF, PageBufBytes());
    bytes::StoreBE32(page, m_ListMagicStart);
    bytes::StoreLE32(page + 4, m_BBCount[d]);
    for (uint32_t k = 0; k < m_BBCount[d]; ++k) bytes::StoreLE32(page + 8 + 4 * k, m_BBList[d][k]);
    bytes::StoreBE32(page + 8 + 4 * m_BBCount[d], m_ListMagicEnd);
    bytes::StoreLE32(page + CrcAt(m_bbmark_offset), codec::calc_crc(page, m_page_size));
    return page;
  }

  uint8_t* m_BBHighByte[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_BBLowByte[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t* m_BBList[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_ListMagicStart = 0;
  uint32_t m_ListMagicEnd = 0;
  uint8_t* m_ListPage[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_BBCount[kSockets] = {0, 0, 0, 0};
};

BB_SCHEME_REGISTER(BBMgr_Skip_PalmOne)

// Scheme 166 "Skip HCC EFFS": the basic skip layout, and in the last page of logical block 0 each socket's
// bad-block page for the HCC EFFS file system: signature, page CRC, the list, the spare code and the trailer.
//
//   bytes 0-3      42 23 1A BB
//   bytes 4-7      the page CRC of bytes 8-2047 (codec::CalculateECC_Page63_CRC32), little-endian
//   bytes 8-9      n, the socket's listed bad blocks; from byte 10 the n block numbers, 16 bits little-endian
//   bytes 2048-51  0xFF
//   bytes 2052-55  codec::CalculateECC_SpareArea of bytes 0-2047, little-endian
//   bytes 2056-59  53 74 98 78
// Every other byte is 0xFF. The list area holds 1019 entries: a larger "BB: max allowed" is refused.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/TablePlacement.h"
#include "codec/ByteOrder.h"
#include "codec/Crc.h"
#include "codec/FlashFsEcc.h"

class BBMgr_Skip_HCC_EFFS : public SchemeOf<BBMgr_Skip_HCC_EFFS, BBMgr_Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{166, "Skip HCC EFFS", "bbm/filesystem/BBMgr_Skip_HCC_EFFS.cpp"};

  // Lines the host receives.
  static constexpr uint16_t kLineGeometry = 61;
  static constexpr uint16_t kLineListSpace = 66;
  static constexpr uint16_t kLineMemory = 72;

  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kSpareUsed = 12;
  static constexpr uint32_t kCrcFrom = 8;
  static constexpr uint32_t kListAt = 10;
  static constexpr uint32_t kMaxEntries = (kMainBytes - kListAt) / 2;  // 1019
  static constexpr uint32_t kSpareCodeAt = kMainBytes + 4;
  static constexpr uint32_t kTrailerAt = kMainBytes + 8;
  static constexpr uint8_t kSignature[4] = {0x42, 0x23, 0x1A, 0xBB};
  static constexpr uint8_t kTrailer[4] = {0x53, 0x74, 0x98, 0x78};
  // One copy in block 0, in its last page (first_page at Initialize), the signature at byte 0.
  static constexpr TablePlacement kTable = [] {
    TablePlacement p = TablePlacement().In(0, 1);
    p.main = {kSignature, sizeof kSignature};
    return p;
  }();

  using SchemeOf::SchemeOf;
  ~BBMgr_Skip_HCC_EFFS() override {
    for (uint8_t*& page : m_hcc_page_p) HostFree(page);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kSpareUsed)
      RaiseF(kErrParam, kLineGeometry, "The HCC EFFS bad block page needs %u main and %u spare bytes",
             static_cast<unsigned>(kMainBytes), static_cast<unsigned>(kSpareUsed));
    if (m_blk_bad_max > kMaxEntries)
      RaiseF(kErrParam, kLineListSpace, "%u bad blocks do not fit the HCC EFFS bad block page (%u at most)",
             static_cast<unsigned>(m_blk_bad_max), static_cast<unsigned>(kMaxEntries));
    m_hcc_page_sz = m_dev_word_size * (m_page_size + m_spare_size);
    for (uint8_t*& page : m_hcc_page_p)
      if (page == nullptr) page = HostAllocOf<uint8_t>(m_hcc_page_sz, "the HCC EFFS bad block page", kLineMemory);
    m_table.Bind(kTable.With(&TablePlacement::first_page, m_pages_per_blk - 1));
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (!m_table.Holds(blk, page)) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_hcc_page_p[d];
    return 0;
  }

  // The pages are built for every socket, also for those the framework reported.
  bool BadBlocksReadNotify() override {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    for (unsigned d = 0; d < kSockets; ++d)
      if (m_hcc_page_p[d] != nullptr) BuildPage(d, m_hcc_page_p[d]);
    return stop;
  }

 private:
  void BuildPage(unsigned d, uint8_t* page) const {
    std::memset(page, 0xFF, m_hcc_page_sz);
    m_table.WriteSignature(page, false, false);
    std::memcpy(page + kTrailerAt, kTrailer, sizeof kTrailer);
    uint32_t n = BadBlkEntries(d);
    if (n > kMaxEntries) n = kMaxEntries;
    bytes::StoreLE16(page + kCrcFrom, static_cast<uint16_t>(n));
    for (uint32_t k = 0; k < n; ++k)
      bytes::StoreLE16(page + kListAt + 2 * k, static_cast<uint16_t>(BadBlkEntry(d, k).block));
    codec::CalculateECC_Page63_CRC32(page + 4, page + kCrcFrom, kMainBytes - kCrcFrom);
    codec::CalculateECC_SpareArea(page + kSpareCodeAt, page, kMainBytes);
  }

  uint32_t m_hcc_page_sz = 0;
  uint8_t* m_hcc_page_p[kSockets] = {};
  TableEngine m_table;
};

BB_SCHEME_REGISTER(BBMgr_Skip_HCC_EFFS)

// Scheme "Multiple Partition Uboot": the Generic partition layout plus a FlashBBT table for a boot loader that
// reads through the i.MX NAND flash controller: page 0 of block N - 1 (main, "Bbt0") and N - 2 (mirror, "1tbB")
// holds the socket's table in four interleaved 512 + 16-byte sectors, each with the NFC Reed-Solomon parity;
// the blocks' other pages are erased. Factory bad blocks are judged from page 0 (BBMARK_PAGECHECK: bad where
// page bytes 512, 517 and 2048 all differ from 0xFF); a bad block among the top four fails the socket.
#include <cinttypes>
#include <cstring>
#include <new>

#include "bbm/TablePlacement.h"
#include "bbm/partition/BBMgr_GenericMPF.h"
#include "codec/FlashBBT.h"
#include "codec/ReedSolomon.h"
#include "platform/Kernel.h"

class BBMgr_MPF_Uboot : public SchemeOf<BBMgr_MPF_Uboot, BBMgr_GenericMPF> {
 public:
  static constexpr SchemeIdentity kIdentity{184, "Multiple Partition Uboot", "bbm/partition/BBMgr_MPF_Uboot.cpp"};
  static constexpr uint16_t kLineNoMemory = 61;
  static constexpr uint16_t kLineGeometry = 82;
  static constexpr uint16_t kLineTableSize = 88;
  static constexpr uint16_t kLineTableBlocks = 96;
  // The layout: 2048 main + 64 spare bytes as four sectors of 512 + 16.
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kSpareBytes = 64;
  static constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
  static constexpr uint32_t kSectors = 4;
  static constexpr uint32_t kSectorMain = 512;
  static constexpr uint32_t kSectorSpare = 16;
  static constexpr uint32_t kMessageSpare = 7;  // spare bytes 0..6 of a sector are part of its message
  static constexpr uint32_t kCompared[3] = {512, 517, 2048};  // page bytes judged at the page check
  static constexpr uint32_t kTableArea = 4;                    // the top four blocks must be good
  enum TableType : int { kMainTable = 1, kMirrorTable = 2 };
  static constexpr uint8_t kMainSignature[5] = {'B', 'b', 't', '0', codec::FlashBBT::kVersion};
  static constexpr uint8_t kMirrorSignature[5] = {'1', 't', 'b', 'B', codec::FlashBBT::kVersion};
  // The main copy in page 0 of block N - 1, the mirror in N - 2 (In at construction), whatever their state; the
  // signature in spare byte 0 of the plain order.
  static constexpr TablePlacement kTables = [] {
    TablePlacement p;
    p.direction = TablePlacement::kTopDown;
    p.copies = 2;
    p.sig_at = kMainBytes;
    p.main = {kMainSignature, 5};
    p.mirror = {kMirrorSignature, 5};
    return p;
  }();

  template <class... Args>
  explicit BBMgr_MPF_Uboot(Args... args) : SchemeOf(args...) {
    m_blank_page_p = Take(kPageBytes);
    std::memset(m_blank_page_p, 0xFF, kPageBytes);
    for (uint8_t*& page : m_bbt_page_p) page = Take(kPageBytes);
    m_mark_cmp_p = new (std::nothrow) uint16_t[kPageBytes];
    m_mark_mask_p = new (std::nothrow) uint16_t[kPageBytes];
    m_bb_info_p = new (std::nothrow) uint8_t[m_dev_blocks];
    if (m_mark_cmp_p == nullptr || m_mark_mask_p == nullptr || m_bb_info_p == nullptr) NoMemory();
    for (uint32_t j = 0; j < kPageBytes; ++j) m_mark_cmp_p[j] = m_mark_mask_p[j] = 0x00FF;
    for (uint32_t j : kCompared) m_mark_mask_p[j] = 0;
    std::memset(m_bb_info_p, 0, m_dev_blocks);
    m_tables.Bind(kTables.In(m_dev_blocks > kTables.copies ? m_dev_blocks - kTables.copies : 0, m_dev_blocks));
  }
  ~BBMgr_MPF_Uboot() override {
    delete[] m_blank_page_p;
    for (uint8_t* page : m_bbt_page_p) delete[] page;
    delete[] m_mark_cmp_p;
    delete[] m_mark_mask_p;
    delete[] m_bb_info_p;
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  bool BadBlocksReadNotify() override;

  // ---- Factory bad blocks judged from page 0 ----
  BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override {
    std::memset(m_bb_info_p, 0, m_dev_blocks);
    return 1;
  }
  int BB_MarkQueryPage(int index, int, int& page, uint16_t* compare, uint16_t* mask) override {
    page = index;
    std::memcpy(compare, m_mark_cmp_p, kPageBytes * sizeof(uint16_t));
    std::memcpy(mask, m_mark_mask_p, kPageBytes * sizeof(uint16_t));
    return 1;
  }
  uint16_t BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
    const uint16_t a = static_cast<uint16_t>(result[kCompared[0]] & result[kCompared[1]] & result[kCompared[2]]);
    if (a != 0 && block >= 0 && uint32_t(block) < m_dev_blocks) m_bb_info_p[block] = static_cast<uint8_t>(a);
    return 0;
  }
  int BB_MarkGetNumPages(int) override { return 1; }
  bool BB_GetBadBlockInfo(uint8_t* table) override {
    if (table == nullptr) return false;
    std::memcpy(table, m_bb_info_p, m_dev_blocks);
    return true;
  }

  // ---- The table page ----
  void GetBlankPage(DATA_MODE_E& mode, uint8_t** data) {
    mode = DATA_MODE_SHARED;
    data[0] = m_blank_page_p;
  }
  void GetBBTable(int type, DATA_MODE_E& mode, uint8_t** data) {
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) {
      GenerateBBTable(type, m_bbt_page_p[d], BadBlkList(d), BadBlkEntries(d));
      data[d] = m_bbt_page_p[d];
    }
  }
  // In the 2048 + 64 order: the table's pairs in the main bytes, the signature in spare bytes 0..7.
  void GenerateBBTable(int type, uint8_t* page, const BadBlkTable* list, uint32_t count) {
    std::memset(page, 0xFF, kPageBytes);
    for (uint32_t k = 0; k < count; ++k) codec::FlashBBT::MarkBad(page, m_dev_blocks / 4, list[k].block);
    if (type != kMainTable && type != kMirrorTable) return;
    m_tables.WriteSignature(page, type == kMirrorTable, false);
    page[kMainBytes + 7] = 0x00;  // the field's end, overwritten by sector 0's parity
  }
  void InsertECCInPage(uint8_t* page) {
    uint8_t message[codec::NfcRsEcc::kMessageBytes];
    for (uint32_t s = 0; s < kSectors; ++s) {
      uint8_t spare[kSectorSpare];
      std::memset(spare, 0xFF, sizeof spare);
      PopulateSubPageBuffer(s, page, message);
      codec::calc_ecc(message, spare);
      CopyECCToPageBuffer(s, page, spare);
    }
    RearrangePageBuffer(page);
  }
  void PopulateSubPageBuffer(uint32_t s, const uint8_t* page, uint8_t* message) const {
    std::memcpy(message, page + kSectorMain * s, kSectorMain);
    std::memcpy(message + kSectorMain, page + kMainBytes + kSectorSpare * s, kMessageSpare);
  }
  void CopyECCToPageBuffer(uint32_t s, uint8_t* page, const uint8_t* spare) const {
    std::memcpy(page + kMainBytes + kSectorSpare * s + kMessageSpare, spare + kMessageSpare,
                kSectorSpare - kMessageSpare);
  }
  // Main 0..511, spare 0..15, main 512..1023, spare 16..31, ...: placed from the end down, in place.
  void RearrangePageBuffer(uint8_t* page) const {
    uint8_t spare[kSpareBytes];
    std::memcpy(spare, page + kMainBytes, kSpareBytes);
    for (uint32_t k = kPageBytes; k-- > 0;) {
      const uint32_t s = k / (kSectorMain + kSectorSpare), o = k % (kSectorMain + kSectorSpare);
      page[k] = o < kSectorMain ? page[kSectorMain * s + o] : spare[kSectorSpare * s + o - kSectorMain];
    }
  }

 private:
  [[noreturn]] void NoMemory() const { Raise(kErrParam, kLineNoMemory, "Not Enough Available memory."); }
  uint8_t* Take(uint32_t bytes) const {
    uint8_t* p = new (std::nothrow) uint8_t[bytes];
    if (p == nullptr) NoMemory();
    return p;
  }

  uint8_t* m_blank_page_p = nullptr;
  uint8_t* m_bbt_page_p[kSockets] = {};
  uint16_t* m_mark_cmp_p = nullptr;
  uint16_t* m_mark_mask_p = nullptr;
  uint8_t* m_bb_info_p = nullptr;
  TableEngine m_tables;
};

void BBMgr_MPF_Uboot::Initialize() {
  BBMgr_GenericMPF::Initialize();
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes || m_dev_word_size != 1)
    RaiseF(kErrParam, kLineGeometry,
           "The bad block table page needs an 8-bit device with pages of 2048 + 64 bytes (%" PRIu32 " + %" PRIu32
           " bytes, %" PRIu32 "-bit)",
           m_mainarea_sz_bytes, m_spare_sz_bytes, m_data_width);
  if (m_dev_blocks / 4 > m_mainarea_sz_bytes)
    Raise(kErrParam, kLineTableSize, "Bad block manager does not support creating tables larger than 1 page.");
  // The two table blocks are no partition's: a used partition reaching them is refused.
  const uint32_t first = m_tables.Placement().first;
  for (uint32_t i = 0; i < m_parts.Count(); ++i)
    if (m_parts.Used(i) && m_parts.m_part_end[i] >= first)
      RaiseF(kErrParam, kLineTableBlocks,
             "QMP Partition %" PRIu32 " reaches the bad block table blocks %" PRIu32 " and %" PRIu32, i + 1, first,
             m_dev_blocks - 1);
  for (uint32_t b = first; b < m_dev_blocks; ++b) {
    m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
    m_flashapi_p->SectorSelectCommit();
  }
}

int BBMgr_MPF_Uboot::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  if (log >= m_tables.Placement().first) {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
    return 0;
  }
  return BBMgr_GenericMPF::BlockNumTranslate(log, phys);
}

int BBMgr_MPF_Uboot::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  if (blk < m_tables.Placement().first) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  if (!m_tables.Holds(blk, page)) {
    GetBlankPage(mode, data);
    return 0;
  }
  // The n-th copy from the top: the main one, then the mirror.
  int type = kMainTable;
  while (m_tables.Nth(uint32_t(type - 1)) != blk) ++type;
  GetBBTable(type, mode, data);
  for (unsigned d = 0; d < kSockets; ++d) InsertECCInPage(data[d]);
  return 0;
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
  const bool result = BBMgr_GenericMPF::BadBlocksReadNotify();
  if (result) return true;
  // The lowest bad block of the area fails the socket (a socket reported already is out).
  SocketFailure how;
  how.op = AlgorithmTypes::BBMARK;
  how.data = 0;
  for (unsigned d = 0; d < kSockets; ++d) {
    for (uint32_t b = m_dev_blocks - kTableArea; b < m_dev_blocks; ++b) {
      if (!Listed(d, b)) continue;
      if (FailSocketF(d, how, "Device failed due to bad block in table area: skt:%d blkNum:%d", static_cast<int>(d),
                      static_cast<int>(b)))
        return true;
      break;
    }
  }
  return false;
}

BB_SCHEME_REGISTER(BBMgr_MPF_Uboot)

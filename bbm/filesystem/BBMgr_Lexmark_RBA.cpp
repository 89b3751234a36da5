// Scheme 222 "Lexmark RBA style": the Monahans replacements (bbm/filesystem/MonahansFamily.h) under a per-socket
// record laid over page 0 of block 0, its entries again in the table page (page 30 of a 512-byte-page device at
// byte 0, page 63 of a 2048-byte-page device at byte 1024), each copy's 512-byte sector protected by a spare slice.
// The record can be read back from page 0 as the power-up's bad-block table.
//
// LexRbaTablePage, 32-bit fields in the byte order of "Lex: Data Swap Mode" (bbm/filesystem/LexRbaPage.h), every
// other byte the image's:
//   68   (device ID & 0xFF) * 256 + (maker ID & 0xFF)      104  bad-block limit
//   72   main words per page * pages per block             108  the table's offset in block 0, in main bytes
//   76   device blocks * the value at 72 (mod 2^32)       132  main bytes per page
//   176 + 4j  entry j: bad block << 16 | replacement (low 16 bits each; FFFF for a bad block in the reserved area)
// Each copy's sector carries its spare slice (bbm/filesystem/LexRbaPage.h).
#include <cinttypes>
#include <cstring>

#include "bbm/HostTryAlloc.h"
#include "bbm/TablePlacement.h"
#include "bbm/filesystem/LexRbaPage.h"
#include "bbm/filesystem/MonahansFamily.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgrLexmarkRBA : public SchemeOf<BBMgrLexmarkRBA, MonahansFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{222, "Lexmark RBA style", "bbm/filesystem/BBMgr_Lexmark_RBA.cpp",
                                            "BBMgrLexmarkRBA"};

  // Lines the host receives.
  static constexpr uint16_t kLineMakerMissing = 141;
  static constexpr uint16_t kLineDeviceMissing = 149;
  static constexpr uint16_t kLineReservedMissing = 157;
  static constexpr uint16_t kLineReservedRange = 160;
  static constexpr uint16_t kLineReservedEntries = 163;
  static constexpr uint16_t kLineNextBelow = 171;
  static constexpr uint16_t kLineGeometry = 190;
  static constexpr uint16_t kLineMemory = 212;
  static constexpr uint16_t kLineInfo = 221;
  static constexpr uint16_t kLinePageRange = 301;

  static constexpr uint32_t kEntriesAt = 176;
  static constexpr uint32_t kEntryBytes = 4;
  static constexpr uint32_t kSmallMain = 512;
  static constexpr uint32_t kLargeMain = 2048;
  static constexpr uint32_t kSmallTablePage = 30;
  static constexpr uint32_t kLargeTablePage = 63;
  static constexpr uint32_t kLargeTableAt = 1024;  // in its page
  static constexpr uint32_t kLargeTableSliceAt = 32;  // in the spare area
  static constexpr uint16_t kNoEntry = 0xFFFF;
  // The record read back: page 0 of block 0, no signature (its sector's slice tells a table).
  static constexpr TablePlacement kRecord = TablePlacement().In(0, 1);

  static constexpr ParamRecord kMaker{"Lex: Manufactory ID", kParamMissedFeature, kLineMakerMissing};
  static constexpr ParamRecord kDevice{"Lex: Device ID", kParamMissedFeature, kLineDeviceMissing};
  static constexpr ParamRecord kReservedLex{"Lex: Number of Reserved blocks", kParamMissedFeature, kLineReservedMissing,
                                            kRangeOverRange, kLineReservedRange};
  static constexpr ParamRecord kReservedEntries{"Lex: Number of Reserved blocks", kParamOptional, 0, kRangeInvalidSetting,
                                                kLineReservedEntries, " with the bad-block limit, beyond the table page"};
  static constexpr ParamRecord kNextLex{"Lex: Next Block of Reserved Area", kParamOptional, 0, kRangeInvalidSetting,
                                        kLineNextBelow, ", below 'Lex: Number of Reserved blocks'"};
  static constexpr ParamRecord kSwapMode{"Lex: Data Swap Mode", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 2};

  template <class... Args>
  explicit BBMgrLexmarkRBA(Args... args) : SchemeOf(args...) {
    m_reserved_blocks = m_blk_bad_max;
    m_record.Bind(kRecord);
    dbgwrite("BBMgrLexmarkRBA: ctor\n");
  }
  ~BBMgrLexmarkRBA() override {
    for (uint8_t*& page : m_out_page) HostFree(page);
    HostFree(m_BadBlockInfo_p);
  }

  void Initialize() override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  bool BadBlocksReadNotify() override;
  BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override { return m_record.QueryPage(index, block, page); }
  int BB_TableAnalyzeResult(int index, uint16_t** buffers) override;
  int BB_TableGetNumPages() override { return static_cast<int>(m_record.ScanPages()); }
  bool BB_GetBadBlockInfo(uint8_t* table) override;

 protected:
  // Page 0 (the record) and the table page of block 0, where the geometry has them.
  bool IsMapPage(uint32_t blk, uint32_t page) const override {
    return blk == 0 && Written() && (page == 0 || page == TablePage());
  }
  uint8_t* MapPage(unsigned s, uint32_t blk, uint32_t page, const uint8_t* image) override;

 private:
  bool Written() const { return m_mainarea_sz_bytes == kSmallMain || m_mainarea_sz_bytes == kLargeMain; }
  uint32_t TablePage() const { return m_mainarea_sz_bytes == kSmallMain ? kSmallTablePage : kLargeTablePage; }
  uint32_t TableAt() const { return m_mainarea_sz_bytes == kSmallMain ? 0 : kLargeTableAt; }
  uint32_t TableSliceAt() const { return m_mainarea_sz_bytes == kSmallMain ? 0 : kLargeTableSliceAt; }
  // Entries both copies hold: page 0 from byte 176, the table page from its offset to the end of the main area.
  uint32_t EntryCapacity() const {
    if (!Written()) return m_page_sz_bytes > kEntriesAt ? (m_page_sz_bytes - kEntriesAt) / kEntryBytes : 0;
    const uint32_t page0 = (m_mainarea_sz_bytes - kEntriesAt) / kEntryBytes;
    const uint32_t table = (m_mainarea_sz_bytes - TableAt()) / kEntryBytes;
    return page0 < table ? page0 : table;
  }
  void Store32(uint8_t* at, uint32_t v) const { lexrba::Store32(at, v, m_data_swap_mode); }
  uint32_t Load32(const uint8_t* at) const { return lexrba::Load32(at, m_data_swap_mode); }
  void WriteRecord(unsigned s);
  void TakeRecord(unsigned s, const uint8_t* page);

  uint32_t m_data_swap_mode = 2;
  uint32_t m_manufactory_id = 0xFF;
  uint32_t m_device_id = 0xFF;
  uint32_t m_table_offset = 0;
  int32_t m_table_state[kSockets] = {-1, -1, -1, -1};
  uint8_t* m_BadBlockInfo_p = nullptr;
  uint8_t* m_out_page[kSockets] = {};  // the pages handed out: valid until the next PageDataGet
  TableEngine m_record;
};

void BBMgrLexmarkRBA::Initialize() {
  BadBlockMgr::Initialize();
  m_manufactory_id = 0xFF;
  m_manufactory_id = ParamValue(kMaker) & 0xFFu;
  m_device_id = 0xFF;
  m_device_id = ParamValue(kDevice) & 0xFFu;
  m_reserved_blocks = m_blk_bad_max;
  ParamRecord reserved = kReservedLex;
  reserved.fallback = m_blk_bad_max;
  m_reserved_blocks = ParamValue(reserved, m_dev_blocks);
  // A socket may list min(R, limit) bad blocks; each copy of its entries must fit its page.
  const uint32_t listed = m_reserved_blocks < m_blk_bad_max ? m_reserved_blocks : m_blk_bad_max;
  if (listed > EntryCapacity()) {
    char msg[160] = "";
    TextAppend(msg, sizeof msg,
               "Invalid setting for \"%s\" (%" PRIu32 " with the bad-block limit, the table page holds %" PRIu32
               " entries)",
               kReservedEntries.name, listed, EntryCapacity());
    Raise(kErrParam, kLineReservedEntries, msg);
  }
  ParamRecord next = kNextLex;
  next.fallback = m_dev_blocks;
  ReadNextReserved(next);
  m_data_swap_mode = ParamValue(kSwapMode);

  m_table_offset = 0;
  if (m_mainarea_sz_bytes == kSmallMain) m_table_offset = kSmallTablePage * kSmallMain;
  if (m_mainarea_sz_bytes == kLargeMain) m_table_offset = kLargeTablePage * kLargeMain + kLargeTableAt;
  if (Written() && (TablePage() >= m_pages_per_blk || TableSliceAt() + lexrba::kSliceBytes > m_spare_sz_bytes))
    RaiseF(kErrParam, kLineGeometry, "No room for the table page %" PRIu32 " and its spare slice in block 0",
           TablePage());

  WithholdReserve();
  AllocateSocketBuffers(kLineMemory);
  for (uint8_t*& page : m_out_page) {
    if (page == nullptr) page = HostTryAllocOf<uint8_t>(m_flashapi_p, m_page_sz_bytes);
    if (page == nullptr) Raise(kErrParam, kLineMemory, "No Enough memory allocated\n");
  }
  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = HostTryAllocOf<uint8_t>(m_flashapi_p, m_dev_blocks);
  if (m_BadBlockInfo_p == nullptr) Raise(kErrAssert, kLineInfo, "assert failed: m_BadBlockInfo_p");
}

void BBMgrLexmarkRBA::WriteRecord(unsigned s) {
  uint8_t* rec = m_table_page[s];
  std::memset(rec, 0xFF, m_page_sz_bytes);
  const uint32_t block_words = m_page_size * m_pages_per_blk;
  Store32(rec + 68, m_device_id * 256 + m_manufactory_id);
  Store32(rec + 72, block_words);
  Store32(rec + 76, m_dev_blocks * block_words);
  Store32(rec + 104, m_blk_bad_max);
  Store32(rec + 108, m_table_offset);
  Store32(rec + 132, m_mainarea_sz_bytes);
  const uint32_t n = BadBlkEntries(s);
  for (uint32_t j = 0; j < n && j < EntryCapacity(); ++j) {
    const uint32_t b = BadBlkEntry(s, j).block;
    const uint32_t repl = b >= ReservedStart() ? kNoEntry : (m_repl_blocks[s][j] & 0xFFFFu);
    Store32(rec + kEntriesAt + kEntryBytes * j, (b & 0xFFFFu) << 16 | repl);
  }
}

bool BBMgrLexmarkRBA::BadBlocksReadNotify() {
  const bool stop = MonahansFamily::BadBlocksReadNotify();
  for (unsigned s = 0; s < kSockets; ++s)
    if (m_mapped[s]) WriteRecord(s);
  return stop;
}

int BBMgrLexmarkRBA::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
  mode = DATA_MODE_SHARED;
  // A socket left unassigned has no record and gets neither page.
  return FsFamily::PageDataGet(blk, page, mode, data, info);
}

uint8_t* BBMgrLexmarkRBA::MapPage(unsigned s, uint32_t, uint32_t page, const uint8_t* image) {
  uint8_t* out = m_out_page[s];
  if (out == nullptr) Raise(kErrParam, kLineMemory, "No Enough memory allocated\n");
  const uint8_t* rec = m_table_page[s];
  const uint32_t n = BadBlkEntries(s) < EntryCapacity() ? BadBlkEntries(s) : EntryCapacity();
  std::memcpy(out, image, m_page_sz_bytes);
  uint32_t sector = 0, slice = 0;
  if (page == 0) {
    std::memcpy(out + 68, rec + 68, 12);
    std::memcpy(out + 104, rec + 104, 8);
    std::memcpy(out + 132, rec + 132, 4);
    std::memcpy(out + kEntriesAt, rec + kEntriesAt, kEntryBytes * n);
  } else {
    sector = TableAt();
    slice = TableSliceAt();
    std::memcpy(out + sector, rec + kEntriesAt, kEntryBytes * n);
  }
  lexrba::WriteSlice(out + sector, out + m_mainarea_sz_bytes + slice);
  return out;
}

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
  for (int32_t& state : m_table_state) state = -1;
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

void BBMgrLexmarkRBA::TakeRecord(unsigned s, const uint8_t* page) {
  // A page without its slice (an erased or foreign page) holds no table.
  if (!Written() || !lexrba::SliceMatches(page, page + m_mainarea_sz_bytes)) return;
  uint32_t n = 0;
  for (; n < EntryCapacity(); ++n) {
    const uint32_t bad = Load32(page + kEntriesAt + kEntryBytes * n) >> 16;
    if (bad == kNoEntry) break;
    if (bad >= m_dev_blocks) return;
  }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t bad = Load32(page + kEntriesAt + kEntryBytes * j) >> 16;
    m_BadBlockInfo_p[bad] = static_cast<uint8_t>(m_BadBlockInfo_p[bad] | (1u << s));
  }
  m_table_state[s] = 0;
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int index, uint16_t** buffers) {
  uint32_t block = 0, p = 0;
  if (!m_record.Query(index, &block, &p) || m_BadBlockInfo_p == nullptr) return 0;
  m_record.Analyze(
      index, buffers, m_page_size + m_spare_size, m_dev_word_size, ActiveDUTMaskGet(), m_table_page,
      [&](unsigned s, const uint8_t* page) { TakeRecord(s, page); },
      [](unsigned, const uint8_t*, const TableEngine::Copy&) { return false; });
  return 1;
}

bool BBMgrLexmarkRBA::BB_GetBadBlockInfo(uint8_t* table) {
  if (table == nullptr || m_BadBlockInfo_p == nullptr) return false;
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned s = 0; s < kSockets; ++s)
    if ((active & (1u << s)) != 0 && m_table_state[s] < 0) return false;
  std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
  return true;
}

BB_SCHEME_REGISTER(BBMgrLexmarkRBA)

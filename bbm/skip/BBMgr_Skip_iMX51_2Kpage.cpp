// Scheme 197 "Skip_iMX51_2Kpage": the skip layout over the whole chip, the blocks to write chosen from up to 16
// partitions given in byte addresses, and per socket a flash bad-block table (codec/FlashBBT.h) in page 0 of the
// chip's last block (main copy) and of the block below it (mirror), coded with BCH t = 4.
//
// Table page (2048 + 64 bytes): table bytes for blocks 0..2047 at 0, the 8-byte signature field at 512, the code
// of bytes 0..519 at 520, 0xFF from 528 on. Bad blocks at or above 2048 have no place in it: they are left out
// and counted in an event-log line, so nothing is written past the table bytes.
//
// Logical blocks below N - max(B, 2) take the skip walk; logical N - 2 and N - 1 are device blocks N - 2 and
// N - 1 themselves (the algorithm finds their die), except on a socket where that block is bad: no page of it is
// written there and the other copy stands. Every other logical block is unmapped, so a partition whose data
// would reach it is refused.
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/TablePlacement.h"
#include "codec/Bch13Ecc.h"
#include "codec/FlashBBT.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_Skip_iMX51_2Kpage : public SchemeOf<BBMgr_Skip_iMX51_2Kpage, BBMgr_Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{197, "Skip_iMX51_2Kpage", "bbm/skip/BBMgr_Skip_iMX51_2Kpage.cpp"};

  // Layout.
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kTableBytes = 512;  // blocks 0..2047
  static constexpr uint32_t kSignatureAt = 512;
  static constexpr uint32_t kSignatureBytes = 8;
  static constexpr uint32_t kCodeAt = 520;  // over bytes 0..519
  static constexpr uint32_t kTableCopies = 2;
  // Page 0 of the chip's two top blocks themselves (In at construction): the main copy in the last one, the
  // mirror below it; a bad one keeps no copy.
  static constexpr TablePlacement kTables = [] {
    TablePlacement p;
    p.direction = TablePlacement::kTopDown;
    p.copies = kTableCopies;
    p.max_blocks = kTableCopies;
    p.sig_at = kSignatureAt;
    p.main = {codec::FlashBBT::table1, kSignatureBytes};
    p.mirror = {codec::FlashBBT::table0, kSignatureBytes};
    return p;
  }();
  static constexpr uint32_t kMaxPartitions = 16;

  // Lines the host receives.
  static constexpr uint16_t kLineMarkerOffset = 163;
  static constexpr uint16_t kLinePartCount = 438;
  static constexpr uint16_t kLinePartCountRange = 440;
  static constexpr uint16_t kLinePartStart = 445;
  static constexpr uint16_t kLinePartEnd = 446;
  static constexpr uint16_t kLinePartLength = 447;
  static constexpr uint16_t kLineEndBeyond = 468;
  static constexpr uint16_t kLineDataBeyond = 470;
  static constexpr uint16_t kLineOverlap = 472;
  static constexpr uint16_t kLinePageSize = 475;
  static constexpr uint16_t kLineBlockMap = 481;
  static constexpr uint16_t kLineTablePages = 527;
  static constexpr uint16_t kLinePageBuffer = 553;

  static constexpr ParamRecord kMarkerOffset{"Bad Block Marker Offset", kParamOptional,    0,
                                             kRangeInvalidSetting,      kLineMarkerOffset, ", beyond the spare area"};
  static constexpr ParamRecord kPartCount{"SMP Partition Number", kParamMissing,       kLinePartCount,
                                          kRangeInvalidSetting,   kLinePartCountRange, "; 1 to 16 partitions"};

  // The partitions in blocks, from the byte addresses of their parameters.
  struct SmpPartitionSet {
    uint32_t m_part_start[kMaxPartitions] = {};
    uint32_t m_part_end[kMaxPartitions] = {};  // 0xFFFFFFFF: the End lies inside the first block
    uint32_t m_part_length[kMaxPartitions] = {};
    uint32_t m_part_span[kMaxPartitions] = {};
    uint32_t m_part_count = 0;
  };

  // The marker offset indexes the spare area wherever the algorithm reads a mark: one outside it is refused here,
  // before the algorithm takes it.
  template <class... Args>
  explicit BBMgr_Skip_iMX51_2Kpage(Args... args) : SchemeOf(args...) {
    m_tables.Bind(kTables.In(m_dev_blocks - kTableCopies, m_dev_blocks));
    const uint32_t offset = ParamValue(kMarkerOffset);
    if (offset >= m_spare_size) {
      char msg[128] = "";
      ParamRangeMessage(kMarkerOffset, offset, 0, msg, sizeof msg);
      Raise(kErrParam, kMarkerOffset.range_line, msg);
    }
    m_bbmark_offset = offset;
  }

  ~BBMgr_Skip_iMX51_2Kpage() override {
    for (auto& buf : m_page_buf) HostFree(buf);
    HostFree(m_bbt_pages_p);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    ReadPartitions();
    if (m_mainarea_sz_bytes != kMainBytes) RefusePageSize();
    if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks)) {
      char msg[96] = "";
      TextAppend(msg, sizeof msg, "No enough memory for the block map (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
      Raise(kErrParam, kLineBlockMap, msg);
    }
    Select();
    if (m_bbt_pages_p == nullptr)
      m_bbt_pages_p = static_cast<uint8_t*>(
          HostAlloc(kSockets * kTableCopies * m_page_sz_bytes, "the flash bad-block table pages", kLineTablePages));
    std::memset(m_bbt_pages_p, 0xFF, kSockets * kTableCopies * m_page_sz_bytes);
    Reset();
    // Taken from the host as the layout has always done; no page is built in them.
    for (auto& buf : m_page_buf)
      if (buf == nullptr)
        buf = static_cast<uint8_t*>(HostAllocOr(m_page_sz_bytes, kErrParam, kLinePageBuffer, "No Enough memory allocated\n"));
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_block_map.Translate(log, phys);
    return 0;
  }
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // A new set of chips starts from unmapped blocks and blank tables, even when its scan stops early.
  void NewDevicesNotify() override {
    BBMgr_Skip::NewDevicesNotify();
    Reset();
  }

  bool BadBlocksReadNotify() override {
    if (BBMgr_Skip::BadBlocksReadNotify()) return true;
    BuildMaps();
    if (ReportDataOnTableBlocks()) return true;
    BuildTables(true);
    return false;
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
    if (page != 0 || m_bbt_pages_p == nullptr || !IsTableBlock(blk)) return result;
    const codec::FlashBBT::Copy copy = CopyIn(blk);
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d)
      data[d] = m_block_map[d] != nullptr && m_block_map[d][blk] == blk ? TablePage(d, copy) : nullptr;
    return result;
  }

 private:
  // The first logical block the skip walk does not map: N - B, and never one of the table blocks.
  uint32_t DataLimit() const {
    const uint32_t reserve = m_blk_bad_max > kTableCopies ? m_blk_bad_max : kTableCopies;
    return reserve < m_dev_blocks ? m_dev_blocks - reserve : 0;
  }
  bool IsTableBlock(uint32_t blk) const { return m_tables.Holds(blk, 0); }
  codec::FlashBBT::Copy CopyIn(uint32_t blk) const {
    return blk == m_tables.Nth(0) ? codec::FlashBBT::Copy::kMain : codec::FlashBBT::Copy::kMirror;
  }
  // Per socket d at 2 pages x d: the mirror page, then the main page.
  uint8_t* TablePage(unsigned d, codec::FlashBBT::Copy copy) const {
    return m_bbt_pages_p + (kTableCopies * d + (copy == codec::FlashBBT::Copy::kMain ? 1u : 0u)) * m_page_sz_bytes;
  }

  [[noreturn]] void RefusePageSize() const {
    dbgwrite("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
    Raise(kErrRange, kLinePageSize, nullptr);
  }

  void ReadPartitions() {
    SmpPartitionSet& p = m_parts;
    p.m_part_count = 0;
    const uint32_t count = ParamValue(kPartCount);
    if (count == 0 || count > kMaxPartitions) {
      char msg[128] = "";
      ParamRangeMessage(kPartCount, count, kMaxPartitions, msg, sizeof msg);
      Raise(kErrParam, kPartCount.range_line, msg);
    }
    const uint64_t block_bytes = uint64_t(m_pages_per_blk) * m_mainarea_sz_bytes;  // main data only
    if (block_bytes == 0 || block_bytes > UINT32_MAX) RefusePageSize();
    const uint32_t c = static_cast<uint32_t>(block_bytes);
    const uint32_t limit = DataLimit();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t start_bytes = PartParam(i, "Start", kLinePartStart);
      const uint32_t end_bytes = PartParam(i, "End", kLinePartEnd);
      const uint32_t length_bytes = PartParam(i, "Length", kLinePartLength);
      const uint32_t start = start_bytes / c;
      const uint32_t end = static_cast<uint32_t>(end_bytes + 1u) / c - 1u;  // End: the partition's last byte
      const uint32_t length = static_cast<uint32_t>((uint64_t(length_bytes) + c - 1) / c);
      p.m_part_start[i] = start;
      p.m_part_end[i] = end;
      p.m_part_length[i] = length;
      p.m_part_span[i] = end - start + 1u;
      p.m_part_count = i + 1;
      // An End in block N would have its reserve deselected beyond the device.
      if (end >= m_dev_blocks && end != kNoBlock)
        Raise(kErrParam, kLineEndBeyond, "Partition End Address exceeds device size.");
      if (length != 0 && uint64_t(start) + length > limit) {
        char msg[192] = "";
        TextAppend(msg, sizeof msg,
                   "SMP Partition %" PRIu32 " data (blocks %" PRIu32 "..%" PRIu64 ") reaches block %" PRIu32
                   ": the layout maps image blocks below it only",
                   i + 1, start, uint64_t(start) + length - 1, limit);
        Raise(kErrParam, kLineDataBeyond, msg);
      }
    }
    RefuseOverlaps();
  }

  uint32_t PartParam(uint32_t i, const char* what, uint16_t line) const {
    char name[48] = "";
    TextAppend(name, sizeof name, "SMP Partition %" PRIu32 " %s", i + 1, what);
    return ParamValue(ParamRecord{name, kParamMissing, line});
  }

  // The blocks partition i's selection rule touches: [start, max(start + length, end + 1)).
  void Touched(uint32_t i, int64_t* lo, int64_t* hi) const {
    const int64_t data_end = int64_t(m_parts.m_part_start[i]) + m_parts.m_part_length[i];
    const int64_t end = m_parts.m_part_end[i] == kNoBlock ? -1 : int64_t(m_parts.m_part_end[i]);
    *lo = m_parts.m_part_start[i];
    *hi = data_end > end + 1 ? data_end : end + 1;
  }

  void RefuseOverlaps() const {
    for (uint32_t i = 0; i < m_parts.m_part_count; ++i) {
      int64_t lo_i = 0, hi_i = 0;
      Touched(i, &lo_i, &hi_i);
      for (uint32_t j = i + 1; j < m_parts.m_part_count && lo_i < hi_i; ++j) {
        int64_t lo_j = 0, hi_j = 0;
        Touched(j, &lo_j, &hi_j);
        if (lo_j >= hi_j || hi_i <= lo_j || hi_j <= lo_i) continue;
        char msg[160] = "";
        TextAppend(msg, sizeof msg,
                   "Partitions overlap: SMP Partition %" PRIu32 " (blocks %" PRId64 "..%" PRId64
                   ") and SMP Partition %" PRIu32 " (blocks %" PRId64 "..%" PRId64 ")",
                   i + 1, lo_i, hi_i - 1, j + 1, lo_j, hi_j - 1);
        Raise(kErrParam, kLineOverlap, msg);
      }
    }
  }

  // Each partition in list order: its data blocks selected, the rest up to its End deselected; behind the last
  // one everything deselected but the two table blocks. Other blocks stay as the host has them.
  void Select() {
    if (m_flashapi_p == nullptr) return;
    int64_t after = 0;
    for (uint32_t i = 0; i < m_parts.m_part_count; ++i) {
      const int64_t start = m_parts.m_part_start[i];
      const int64_t data_end = start + m_parts.m_part_length[i];
      const int64_t end = m_parts.m_part_end[i] == kNoBlock ? -1 : int64_t(m_parts.m_part_end[i]);
      for (int64_t b = start; b < data_end; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, uint32_t(b), 1);
      for (int64_t b = data_end; b <= end; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, uint32_t(b), 0);
      after = data_end > end + 1 ? data_end : end + 1;
    }
    for (int64_t b = after; b < int64_t(m_dev_blocks); ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, uint32_t(b), IsTableBlock(uint32_t(b)) ? 1 : 0);
    m_flashapi_p->SectorSelectCommit();
  }

  // Unmapped blocks and the tables of the lists as they stand (empty after Initialize and NewDevicesNotify).
  void Reset() {
    for (unsigned d = 0; d < kSockets; ++d) m_block_map.Clear(d);
    BuildTables(false);
  }

  void BuildMaps() {
    for (unsigned d = 0; d < kSockets; ++d) m_block_map.Clear(d);
    if (!m_block_map.Allocated()) return;
    const uint32_t limit = DataLimit();
    uint32_t phys[kSockets];
    for (uint32_t l = 0; l < limit; ++l) {
      BBMgr_Skip::BlockNumTranslate(l, phys, 0);
      for (unsigned d = 0; d < kSockets; ++d) m_block_map[d][l] = phys[d];
    }
    for (uint32_t t = m_tables.Placement().first; IsTableBlock(t); ++t)
      for (unsigned d = 0; d < kSockets; ++d) m_block_map[d][t] = Listed(d, t) ? kNoBlock : t;
  }

  // A socket with so many bad blocks that a selected image block lands on a table block that is written too
  // would get both in one page: it is reported instead. True when the host answered stop.
  bool ReportDataOnTableBlocks() {
    if (m_flashapi_p == nullptr || !m_block_map.Allocated()) return false;
    const uint32_t limit = DataLimit();
    const uint16_t active = ActiveDUTMaskGet();  // a socket reported already is out
    for (unsigned d = 0; d < kSockets; ++d) {
      if ((active & (1u << d)) == 0) continue;
      for (uint32_t l = limit; l > 0 && m_block_map[d][l - 1] >= m_dev_blocks - kTableCopies; --l) {
        const uint32_t t = m_block_map[d][l - 1];
        if (!IsTableBlock(t) || m_block_map[d][t] != t || !m_flashapi_p->SectorSelectedGet(kSelectProgram, l - 1) ||
            !m_flashapi_p->SectorSelectedGet(kSelectProgram, t))
          continue;
        if (FailSocketF(d, SocketFailure(),
                        "Skt%d: image block %" PRIu32 " lands on block %" PRIu32 " of the flash bad-block table",
                        static_cast<int>(SocketNumChange(d + 1)), l - 1, t))
          return true;
        break;  // once per socket
      }
    }
    return false;
  }

  // Every socket's two pages from its current list; report: an event-log line for what the tables leave out.
  void BuildTables(bool report) {
    if (m_bbt_pages_p == nullptr) return;
    for (unsigned d = 0; d < kSockets; ++d) {
      const uint32_t left_out = WriteTable(TablePage(d, codec::FlashBBT::Copy::kMirror), true, d);
      WriteTable(TablePage(d, codec::FlashBBT::Copy::kMain), false, d);
      if (!report || m_flashapi_p == nullptr) continue;
      const int socket = static_cast<int>(SocketNumChange(d + 1));
      char line[128] = "";
      if (left_out != 0) {
        TextAppend(line, sizeof line,
                   "Skt%d: %" PRIu32 " bad blocks at or above block %" PRIu64 " are not in the flash bad-block table",
                   socket, left_out, codec::FlashBBT::Capacity(kTableBytes));
        m_flashapi_p->EvtLogPost(line);
      }
      for (uint32_t t = m_tables.Placement().first; IsTableBlock(t); ++t) {
        if (m_block_map[d] == nullptr || m_block_map[d][t] == t) continue;
        line[0] = '\0';
        TextAppend(line, sizeof line,
                   "Skt%d: block %" PRIu32 " is bad, the flash bad-block table's %s copy is not written", socket, t,
                   CopyIn(t) == codec::FlashBBT::Copy::kMain ? "main" : "mirror");
        m_flashapi_p->EvtLogPost(line);
      }
    }
  }

  // The table bytes with the socket's listed bad blocks, the copy's signature field and the code; the bad blocks
  // the table cannot hold.
  uint32_t WriteTable(uint8_t* page, bool mirror, unsigned d) const {
    codec::FlashBBT::Clear(page, kTableBytes);
    uint32_t left_out = 0;
    const uint32_t n = BadBlkEntries(d);
    for (uint32_t i = 0; i < n; ++i)
      if (!codec::FlashBBT::MarkBad(page, kTableBytes, BadBlkEntry(d, i).block)) ++left_out;
    m_tables.WriteSignature(page, mirror, false);
    codec::ECC_Skip_iMX51_8BYTE(page, page + kCodeAt);
    return left_out;
  }

  SmpPartitionSet m_parts;
  BlockMap m_block_map;
  TableEngine m_tables;
  uint8_t* m_page_buf[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_bbt_pages_p = nullptr;  // per socket d at 2 x d pages: the mirror page, then the main page
};

BB_SCHEME_REGISTER(BBMgr_Skip_iMX51_2Kpage)

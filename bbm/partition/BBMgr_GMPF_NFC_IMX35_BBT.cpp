// Scheme "Generic MPF NFC_IMX35_ECC & BBT": up to 16 "QMP Partition N" partitions, numbered from 1 without holes
// and ascending; each but the last maps onto its good blocks. Unless "BB-Table Partition Added" says the image
// carries the table, the last one keeps its blocks in place and holds the i.MX35 tables: the main table
// ("Bbt0", logical N - 1) on its highest free good block, the mirror ("1tbB", logical N - 2) on the next one
// below, each as page 0 in the controller's interleaved 512 + 16 sectors with the NFC Reed-Solomon parity on
// sectors 0 and 1. At power-up the tables found in blocks N - 4..N - 1 (BBMARK_TABLE) give the bad blocks they
// have a place for; ImxBbtScan says how the others are found.
#include <cinttypes>
#include <cstring>

#include "bbm/partition/ImxBbtScan.h"
#include "codec/ReedSolomon.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public SchemeOf<BBMgr_GMPF_NFC_IMX35_BBT, ImxBbtScan> {
 public:
  static constexpr SchemeIdentity kIdentity{220, "Generic MPF NFC_IMX35_ECC & BBT",
                                            "bbm/partition/BBMgr_GMPF_NFC_IMX35_BBT.cpp"};
  static constexpr uint16_t kLineMalloc = 118;
  static constexpr uint16_t kLineSmallPage = 121;
  static constexpr uint16_t kLineDataWidth = 190;
  static constexpr uint16_t kLineMarkTable = 184;
  static constexpr uint16_t kLineMarkerOffset = 196;
  static constexpr uint16_t kLineSignatureEcc = 417;
  static constexpr const char* kMalloc = "Malloc is not successful.";
  static constexpr ImxRules kRules{141, 144, 148, 157, kLineDataWidth, 235, true, false, false, 1, false, ""};
  // Optional; missing: the scheme writes the tables.
  static constexpr BadBlockMgr::ParamRecord kTableAdded{"BB-Table Partition Added"};
  static constexpr MarkTableLayout kMarks =
      partition_marks::ImxMarkTable(kLineDataWidth, kLineMarkTable, kLineMarkerOffset);
  static constexpr PartitionLayout kLayout =
      PartitionLayout::Qmp(kIdentity, kMarks).DutBudget().EndAtDeviceToMapping().MapAllocText(kMalloc);

  // The table page: sectors of 512 main and 16 spare bytes; table byte i at page byte i, i + 16 from 512 on.
  static constexpr uint32_t kSectorMain = 512;
  static constexpr uint32_t kSector = 528;
  static constexpr uint32_t kSignatureAt = 512;
  static constexpr uint32_t kParityAt = 519;
  static constexpr uint32_t kCodedSectors = 2;
  static constexpr uint32_t kTablePageBytes = kSector * kCodedSectors;
  // The signature fields and the parity the layout gives for them.
  static constexpr uint8_t kMainParity[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
  static constexpr uint8_t kMirrorParity[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
  // The main table and its mirror take the two highest free good blocks of the table partition.
  static constexpr TablePlacement kPlaced = [] {
    TablePlacement p = kFound.With(&TablePlacement::copies, 2).SignatureAt(kSignatureAt);
    p.direction = TablePlacement::kTopDown;
    p.mirror = {kMirrorSignature, 6};
    return p;
  }();

  using SchemeOf::SchemeOf;

  void Initialize() override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

  // The table's page byte of block b; false when the table cannot carry it (beyond the reader's range or the
  // page, on a sector's parity, on a mark byte). Blocks it cannot carry are found by the factory-mark scan.
  bool TablePosition(uint32_t b, uint32_t* pos) const;
  bool TableCovers(uint32_t b) const override {
    uint32_t pos = 0;
    return TablePosition(b, &pos);
  }
  bool WritesTables() const { return m_bbt_part_added == 0 && m_num_partitions != 0; }

 protected:
  const ImxRules& Rules() const override { return kRules; }
  bool CarriesTable() const override { return m_bbt_part_added == 0; }
  // Both tables are programmed: the main one ahead of the image (a pre-programmed block is written only when
  // selected), the mirror with it.
  void SelectTableBlocks() override {
    if (!WritesTables()) return;
    m_flashapi_p->SectorSelectSet(kSelectProgram, m_dev_blocks - 2, 1);
    m_flashapi_p->SectorSelectSet(kSelectProgram, m_dev_blocks - 1, 1);
  }
  bool MapWithTables() override;
  void ScanPageBegins(int index) override;
  void PageReadBack(unsigned d, int index, const uint8_t* page) override;
  bool TableSaysBad(const uint8_t* page, uint32_t b) const override {
    uint32_t pos = 0;
    return TablePosition(b, &pos) && ((page[pos] >> (2 * (b % 4))) & 3u) == 0;
  }

 private:
  bool MapTablePartition(unsigned d, uint32_t i);
  bool FreeForTable(unsigned d, uint32_t i, uint32_t b) const;
  void BuildTablePage(unsigned d, uint32_t block);
  bool IsMarkByte(uint32_t pos) const;

  uint32_t m_bbt_part_added = 0;
};

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
  m_bbt_part_added = ParamValue(kTableAdded);
  m_alg_debug = ParamValue(kDebug);
  char line[112] = "";
  TextAppend(line, sizeof line, "BBMgr_GMPF_NFC_IMX35_BBT was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
             static_cast<int>(m_bbt_part_added), static_cast<int>(m_alg_debug));
  Post(line);
  BadBlockMgr::Initialize();
  for (uint8_t*& page : m_page)
    if (page == nullptr) page = static_cast<uint8_t*>(HostAllocOr(m_page_sz_bytes, kErrParam, kLineMalloc, kMalloc));
  if (m_shared == nullptr) m_shared = static_cast<uint8_t*>(HostAllocOr(m_dev_blocks, kErrParam, kLineMalloc, kMalloc));
  if (m_page_sz_bytes < kTablePageBytes)
    RaiseF(kErrParam, kLineSmallPage, "The bad block table page needs pages of %" PRIu32 " bytes at least (%" PRIu32 ")",
           kTablePageBytes, m_page_sz_bytes);
  ReadPartitions();
  SelectAndMap();
  BindScan(kSignatureAt);
}

// The core counts and checks every partition's budget and maps each onto its good blocks; the table partition
// then keeps its blocks in place with the two tables on blocks of their own.
bool BBMgr_GMPF_NFC_IMX35_BBT::MapWithTables() {
  if (PartitionCore::MapBlocks()) return true;
  if (!WritesTables()) return false;
  for (unsigned d = 0; d < kSockets; ++d)
    if (MapTablePartition(d, m_num_partitions - 1)) return true;
  return false;
}

// A block of the table partition that may take a table: good, and no data block other than the tables' own.
bool BBMgr_GMPF_NFC_IMX35_BBT::FreeForTable(unsigned d, uint32_t i, uint32_t b) const {
  const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
  const bool data = b - start < m_parts.m_part_length[i] && b < m_dev_blocks - 2;
  return !data && !Listed(d, b);
}

bool BBMgr_GMPF_NFC_IMX35_BBT::MapTablePartition(unsigned d, uint32_t i) {
  uint32_t* map = m_block_map[d];
  const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
  const uint32_t end = m_parts.m_part_end[i];
  const int socket = static_cast<int>(SocketNumChange(d + 1));
  bool reported = m_part_bad_cnt[d][i] > m_parts.m_part_span[i] - m_parts.m_part_length[i];
  for (uint32_t k = start; k <= end; ++k) map[k] = k;
  // In place, a data block that is bad here cannot take its data: none is written into it.
  for (uint32_t k = start; k - start < m_parts.m_part_length[i] && k < m_dev_blocks - 2; ++k) {
    if (!Listed(d, k)) continue;
    map[k] = BlockMap::kUnmapped;
    if (reported) continue;
    reported = true;
    if (FailSocketF(d, SocketFailure{AlgorithmTypes::READ, 0, 1, true}, "Not enough blocks in partition %d on DUT%d \n",
                    static_cast<int>(i), socket))
      return true;
  }
  const uint32_t top = m_dev_blocks - 1;
  TableEngine placed;
  placed.Bind(kPlaced.In(start, end + 1));
  uint32_t blocks[2] = {kNoBlock, kNoBlock};
  if (static_cast<int32_t>(end) <= static_cast<int32_t>(start) ||
      placed.Place([&](uint32_t b) { return FreeForTable(d, i, b); }, blocks, 2) < 2) {
    map[top] = map[top - 1] = BlockMap::kUnmapped;
    return FailTablePartition(d, i, false);
  }
  map[top] = blocks[0];
  map[top - 1] = blocks[1];
  if (blocks[0] != top) {
    char msg[96] = "";
    TextAppend(msg, sizeof msg, "Mapped socket: %d  BB/PP-table blocks to: %d ", socket, static_cast<int>(blocks[0]));
    Post(msg);
  }
  return false;
}

bool BBMgr_GMPF_NFC_IMX35_BBT::IsMarkByte(uint32_t pos) const {
  const uint32_t main_bytes = m_mainarea_sz_bytes;
  const uint16_t* marks = m_special_bbmark.Table();
  if (pos < main_bytes || marks == nullptr) return false;
  const uint32_t k = (pos - main_bytes) / m_dev_word_size;
  if (k >= m_special_bbmark.Entries()) return false;
  return marks[k] != BBMARK_CMP_NONE && marks[k] != BBMARK_CMP_END;
}

bool BBMgr_GMPF_NFC_IMX35_BBT::TablePosition(uint32_t b, uint32_t* pos) const {
  const uint32_t i = b / 4;
  if (b >= m_dev_blocks || i >= m_mainarea_sz_bytes) return false;
  const uint32_t at = i < kSectorMain ? i : i + 16;
  if (at >= m_page_sz_bytes || IsMarkByte(at)) return false;
  for (uint32_t s = 0; s < kCodedSectors; ++s)
    if (at >= s * kSector + kParityAt && at < (s + 1) * kSector) return false;
  *pos = at;
  return true;
}

void BBMgr_GMPF_NFC_IMX35_BBT::ScanPageBegins(int index) {
  if ((m_alg_debug != 0 && index == 0) || (m_alg_debug > 2 && index < 10)) {
    char msg[112] = "";
    TextAppend(msg, sizeof msg, "GMPF_NFC_IMX_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", index,
               static_cast<unsigned>(m_dev_blocks + uint32_t(index) - kCandidates), static_cast<unsigned>(m_page_size));
    Post(msg);
  }
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageReadBack(unsigned d, int index, const uint8_t* page) {
  if (m_alg_debug <= 1) return;
  char msg[112] = "";
  TextAppend(msg, sizeof msg, "GMPF_NFC_IMX_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
             static_cast<int>(d), static_cast<unsigned>(Candidate(index)), index, static_cast<unsigned>(m_page_size),
             static_cast<unsigned>(ActiveDUTMaskGet()), d, static_cast<unsigned>(page[kSignatureAt]),
             static_cast<unsigned>(page[kSignatureAt + 1]));
  Post(msg);
}

int BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (blk < m_dev_blocks - 2 || page != 0) {
    DropUnmappedSockets(blk, mode, data);
    return result;
  }
  char msg[96] = "";
  TextAppend(msg, sizeof msg, "PageDataGet Blk:%d P:%d S:%d BBT-Partition? %X", static_cast<int>(blk),
             static_cast<int>(page), static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_bbt_part_added));
  Post(msg);
  if (m_bbt_part_added != 0) {
    DropUnmappedSockets(blk, mode, data);
    return result;
  }
  mode = DATA_MODE_PER_SOCKET;
  const uint16_t active = ActiveDUTMaskGet();
  uint32_t phys[kSockets];
  m_block_map.Translate(blk, phys);
  for (unsigned d = 0; d < kSockets; ++d) {
    data[d] = nullptr;
    if (!(active & (1u << d)) || phys[d] == BlockMap::kUnmapped) continue;
    BuildTablePage(d, blk);
    data[d] = m_page[d];
  }
  if (m_alg_debug != 0 && data[0] != nullptr) {
    msg[0] = '\0';
    TextAppend(msg, sizeof msg, "Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk),
               static_cast<int>(page), static_cast<unsigned>(data[0][kSignatureAt]),
               static_cast<unsigned>(data[0][kSignatureAt + 1]));
    Post(msg);
  }
  return result;
}

void BBMgr_GMPF_NFC_IMX35_BBT::BuildTablePage(unsigned d, uint32_t block) {
  const bool main = block == m_dev_blocks - 1;
  uint8_t* page = m_page[d];
  std::memset(page, 0xFF, m_page_sz_bytes);
  TableEngine::WriteSignature(kPlaced, page, !main, false);
  std::memcpy(page + kParityAt, main ? kMainParity : kMirrorParity, codec::NfcRsEcc::kParityBytes);
  uint8_t parity[codec::NfcRsEcc::kParityBytes];
  codec::NfcRsEcc::Encode(page, parity);
  char msg[96] = "";
  if (m_alg_debug != 0) {
    TextAppend(msg, sizeof msg, "ecc-SanityChk %X %X %X %X %X %X %X %X %X", parity[0], parity[1], parity[2], parity[3],
               parity[4], parity[5], parity[6], parity[7], parity[8]);
    Post(msg);
  }
  for (uint32_t i = 0; i < codec::NfcRsEcc::kParityBytes; ++i) {
    if (parity[i] == page[kParityAt + i]) continue;
    msg[0] = '\0';
    TextAppend(msg, sizeof msg, "BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<unsigned>(i),
               static_cast<unsigned>(page[kParityAt + i]), static_cast<unsigned>(parity[i]));
    Post(msg);
    Raise(552, kLineSignatureEcc, "Bbt0 Signature has wrong ECC value.");
  }
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k) {
    const uint32_t b = BadBlkEntry(d, k).block;
    uint32_t pos = 0;
    if (!TablePosition(b, &pos)) continue;
    page[pos] = static_cast<uint8_t>(page[pos] & ~(3u << (2 * (b % 4))));
    if (m_alg_debug > 1) {
      msg[0] = '\0';
      TextAppend(msg, sizeof msg, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                 static_cast<unsigned>(SocketNumChange(d + 1)), static_cast<unsigned>(m_dev_blocks - block),
                 static_cast<int>(b), static_cast<unsigned>(pos), static_cast<unsigned>(page[pos]),
                 static_cast<unsigned>(b % 4));
      Post(msg);
    }
  }
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
  codec::NfcRsEcc::Encode(page, page + kParityAt);
  codec::NfcRsEcc::Encode(page + kSector, page + kSector + kParityAt);
  const char* const names[kCodedSectors] = {"ecc-tbl0Check", "ecc-tbl1Check"};
  for (uint32_t s = 0; s < kCodedSectors; ++s) {
    if (m_alg_debug <= (s == 0 ? 1u : 0u)) continue;
    const uint8_t* p = page + s * kSector + kParityAt;
    msg[0] = '\0';
    TextAppend(msg, sizeof msg, "%s %X %X %X %X %X %X %X %X %X", names[s], p[0], p[1], p[2], p[3], p[4], p[5], p[6],
               p[7], p[8]);
    Post(msg);
  }
}

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX35_BBT)

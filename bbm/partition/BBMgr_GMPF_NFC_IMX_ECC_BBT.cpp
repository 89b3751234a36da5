// Scheme "Generic MPF NFC_IMX_ECC & BBT": up to 16 "QMP Partition N" partitions, numbered from 1 without holes
// and ascending; each but the last maps onto its good blocks, the last keeps its blocks in place and carries the
// i.MX bad-block table page in logical block N - 1, moved down to the partition's highest good block. The page
// is the image's template with the socket's FlashBBT table of blocks 0..4q - 1 (q = main words / 4), "Bbt0"
// and two i.MX Hamming codes; it is programmed ahead of the image. At power-up the scheme reads such tables from
// blocks N - 4..N - 1 (BBMARK_TABLE): their bad blocks join the factory ones, and a fresh chip among chips with a
// table is refused (0x4242). The table speaks for blocks 0..4q - 1 only; ImxBbtScan says how the others are found.
#include <cinttypes>
#include <cstring>

#include "bbm/partition/ImxBbtScan.h"
#include "codec/FlashBBT.h"
#include "codec/HammingVariants.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public SchemeOf<BBMgr_GMPF_NFC_IMX_ECC_BBT, ImxBbtScan> {
 public:
  static constexpr SchemeIdentity kIdentity{173, "Generic MPF NFC_IMX_ECC & BBT",
                                            "bbm/partition/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp"};
  static constexpr uint16_t kLineReadBuffer = 352;
  static constexpr uint16_t kLineSharedTable = 358;
  static constexpr uint16_t kLineEndBeyond = 381;
  static constexpr uint16_t kLineStartAboveEnd = 384;
  static constexpr uint16_t kLineOverlap = 388;
  static constexpr uint16_t kLineLastEnd = 402;
  static constexpr uint16_t kLineSmallPage = 344;
  static constexpr uint16_t kLineDataWidth = 457;
  static constexpr uint16_t kLineMarkTable = 450;
  static constexpr uint16_t kLineMarkerOffset = 466;
  static constexpr uint16_t kLineWrongBlock = 526;
  static constexpr uint16_t kLineTemplate = 612;
  static constexpr BadBlockMgr::ParamRecord kDebug{"Debug Messages in Eventlog"};
  static constexpr MarkTableLayout kMarks =
      partition_marks::ImxMarkTable(kLineDataWidth, kLineMarkTable, kLineMarkerOffset);
  static constexpr PartitionLayout kLayout = PartitionLayout::Qmp(kIdentity, kMarks).DutBudget();
  static constexpr uint32_t kErrConfig = 552;
  static constexpr uint32_t kCodedBytes = 512;

  using SchemeOf::SchemeOf;
  ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override {
    for (uint8_t*& buffer : m_read_buf) HostFree(buffer);
  }

  void Initialize() override {
    char line[96] = "";
    TextAppend(line, sizeof line, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
    m_flashapi_p->EvtLogPost(line);
    BadBlockMgr::Initialize();
    const uint32_t q = TableBytes();
    if (m_page_sz_bytes < kCodedBytes || q + 11 > m_page_sz_bytes)
      RaiseF(kErrParam, kLineSmallPage, "The bad block table page does not fit a page of %" PRIu32 " bytes",
             m_page_sz_bytes);
    for (uint8_t*& buffer : m_read_buf)
      if (buffer == nullptr) buffer = HostAllocOf<uint8_t>(m_page_sz_bytes, "a bad block table page", kLineReadBuffer);
    AllocateMergedTable("the bad block table", kLineSharedTable);
    ReadPartitions();
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    for (uint32_t i = 0; i < m_max_partitions; ++i) {
      if (!m_parts.Used(i)) continue;
      const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
      for (uint32_t b = start; b < start + m_parts.m_part_length[i]; ++b)
        m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
    }
    m_flashapi_p->SectorSelectCommit();
    AllocateBlockMap();
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      Raise(kErrParam, kLineDataWidth, "device data width specified nither 16 nor 8!?");
    m_special_bbmark.Build(kLayout.marks, *this);
  }

  // phys[d] = map[d][log]; while the scan reads a candidate, that block itself.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    if (log > m_dev_blocks - 1) Raise(kErrConfig, kLineWrongBlock, "Wrong Block # Passed In");
    if (TranslateCandidate(log, phys)) return 0;
    m_block_map.Translate(log, phys);
    return 0;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // Page 0 of logical block N - 1: each socket's table page built on the image's template.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (blk < m_dev_blocks - 1 || page != 0) return result;
    const uint8_t* image = data[0];
    if (!codec::FlashBBT::HasSignature(image, codec::FlashBBT::Copy::kMain) || image[5] != 0xFF) {
      char msg[64] = "";
      TextAppend(msg, sizeof msg, "BB-TABLE not found in image.bin - %d", 0);
      m_flashapi_p->EvtLogPost(msg);
      Raise(kErrConfig, kLineTemplate, "Bbt0 Signature not found in image.bin");
    }
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) {
      BuildTablePage(d, image);
      data[d] = m_read_buf[d];
    }
    return result;
  }

  bool BadBlocksReadNotify() override {
    EndCandidate();
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool stop = MapBlocks();
    m_alg_debug = ParamValue(kDebug);
    if (m_alg_debug != 0) {
      const uint16_t active = ActiveDUTMaskGet();
      for (unsigned d = kSockets; d-- > 0;)
        if (active & (1u << d))
          for (uint32_t i = 0; i < m_max_partitions; ++i) PrintPartitionTable(d, i);
      for (unsigned d = kSockets; d-- > 0;) PrintMappedBlocks(d);
    }
    return stop;
  }

  int GetNumBlocksPreProg() override { return 1; }
  uint32_t GetPreProgBlock(uint32_t, uint32_t* phys) override {
    const uint32_t block = m_dev_blocks - 1;
    BlockNumTranslate(block, phys);
    char msg[80] = "";
    TextAppend(msg, sizeof msg, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", static_cast<int>(block));
    m_flashapi_p->EvtLogPost(msg);
    return block;
  }

  // ---- The table scan ----
  int BB_TableAnalyzeResult(int index, uint16_t** buffers) override;

  uint32_t MaxPartitions() const { return m_max_partitions; }

 private:
  uint32_t TableBytes() const { return m_page_size / 4; }  // q
  // The blocks the table names: 4q, or the device's whole groups of four on a smaller device.
  uint32_t TableBlocks() const { return 4 * (TableBytes() < m_dev_blocks / 4 ? TableBytes() : m_dev_blocks / 4); }
  bool TableCovers(uint32_t b) const override { return b < TableBlocks(); }

  void ReadPartitions();
  void MapTablePartition(unsigned d, uint32_t i);
  bool MapBlocks();
  void BuildTablePage(unsigned d, const uint8_t* image);

  uint8_t* m_read_buf[kSockets] = {};
  uint32_t m_max_partitions = 0;     // 1 + the highest used partition, this object's own
  uint32_t m_alg_debug = 0;
};

// Start, End, Length of the 16 partitions, checked in the order the layout keeps: used partitions from 1 on
// without holes, ascending; then the last one inside the device and each one's data inside its range.
void BBMgr_GMPF_NFC_IMX_ECC_BBT::ReadPartitions() {
  m_parts.Resize(kQmpNaming.count);
  constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    ReadPartitionEntry(kQmpNaming, i);
    const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
    const uint32_t end = m_parts.m_part_end[i];
    if (end > m_dev_blocks && end != kNoEnd)
      Raise(kErrParam, kLineEndBeyond, "Partition End Address exceeds device size.");
    if (end < start) Raise(kErrParam, kLineStartAboveEnd, "Partition Start address exceeds end address.");
    if (i >= 1 && m_parts.m_part_end[i - 1] >= start && m_parts.m_part_start[i] != QmpPartitionSet::kUnused)
      Raise(kErrParam, kLineOverlap, "Partition overlap.");
  }
  for (uint32_t i = 0; i < m_parts.Count(); ++i)
    if (m_parts.Used(i)) m_max_partitions = i + 1;
  if (m_max_partitions == 0) return;
  // The last partition keeps its blocks in place and holds logical N - 1: its End must be a device block.
  if (m_parts.m_part_end[m_max_partitions - 1] >= m_dev_blocks)
    Raise(kErrParam, kLineLastEnd, "Partition End Address exceeds device size.");
  for (uint32_t i = 0; i < m_max_partitions; ++i)
    if (m_parts.Used(i)) CheckUsedPartition(i);
}

// The core maps every partition onto its good blocks and checks each budget; the table partition then keeps
// its blocks in place and logical N - 1 goes to its highest good block.
bool BBMgr_GMPF_NFC_IMX_ECC_BBT::MapBlocks() {
  m_alg_debug = ParamValue(kDebug);
  if (PartitionCore::MapBlocks()) return true;
  if (m_max_partitions == 0) return false;
  for (unsigned d = 0; d < kSockets; ++d) MapTablePartition(d, m_max_partitions - 1);
  return false;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MapTablePartition(unsigned d, uint32_t i) {
  uint32_t* map = m_block_map[d];
  const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
  const uint32_t end = m_parts.m_part_end[i];
  const int socket = static_cast<int>(SocketNumChange(d + 1));
  for (uint32_t k = start; k <= end; ++k) map[k] = k;
  char msg[96] = "";
  if (end <= start) {
    const uint32_t count = m_part_bad_cnt[d][i];
    TextAppend(msg, sizeof msg, "Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(count),
               static_cast<int>(i), socket);
    m_flashapi_p->EvtLogPost(msg);
    m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), count, kTablePartitionTooSmall);
    return;
  }
  // Down over every listed bad block; a partition without a good block keeps End (its budget has failed).
  uint32_t p = end;
  while (p > start && ListedBad(d, p)) --p;
  if (ListedBad(d, p)) p = end;
  const uint32_t top = m_dev_blocks - 1;
  map[top] = p;
  if (p == top) return;
  TextAppend(msg, sizeof msg, "Mapped socket: %d  BB/PP-table blocks to: %d ", socket, static_cast<int>(p));
  m_flashapi_p->EvtLogPost(msg);
  // The table's block is no data block there: logical p gets no data on this socket. (The table is only
  // written when the partition's data reach N - 1, so the partition has no reserve and this socket has already
  // failed its budget.)
  if (p >= start && p - start < m_parts.m_part_length[i]) map[p] = BlockMap::kUnmapped;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::BuildTablePage(unsigned d, const uint8_t* image) {
  namespace bbt = codec::FlashBBT;
  const uint32_t q = TableBytes();
  uint8_t* page = m_read_buf[d];
  std::memcpy(page, image, m_page_sz_bytes);
  std::memset(page, 0xFF, q);
  bbt::WriteSignature(page + q, bbt::Copy::kMain);
  page[q + 5] = 0xFF;
  const BadBlkTable* list = BadBlkList(d);
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k) bbt::MarkBad(page, q, list[k].block);
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
  codec::StoreLE24(page + q + 6, codec::make_ecc_512byte(page));
  const uint32_t code = codec::make_ecc_3byte(page + q);
  page[q + 9] = static_cast<uint8_t>(code);
  page[q + 10] = static_cast<uint8_t>(code >> 8);
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_TableAnalyzeResult(int index, uint16_t** buffers) {
  EndCandidate();
  if (index == 0) {
    char msg[80] = "";
    TextAppend(msg, sizeof msg, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", index,
               static_cast<unsigned>(m_page_size));
    m_flashapi_p->EvtLogPost(msg);
  }
  m_alg_debug = ParamValue(kDebug);
  if (!CandidateIndex(index)) return 0;
  const uint32_t candidate = Candidate(index);
  const uint32_t q = TableBytes();
  const uint32_t words = m_page_size + m_spare_size;
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    if (!(active & (1u << d)) || buffers[d] == nullptr) continue;
    uint8_t* page = m_read_buf[d];
    if (m_dev_word_size == 1) {
      BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(buffers[d]), words, 8);
    } else {
      // 16-bit cells by value, in the bus's byte order (as the programmer's memory holds them).
      for (uint32_t j = 0; j < words; ++j) {
        page[2 * j] = static_cast<uint8_t>(buffers[d][j] >> 8);
        page[2 * j + 1] = static_cast<uint8_t>(buffers[d][j]);
      }
    }
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    if (!codec::FlashBBT::HasSignature(page + q, codec::FlashBBT::Copy::kMain) || page[q + 5] != 0xFF) continue;
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    char msg[96] = "";
    if (m_alg_debug > 1) {
      TextAppend(msg, sizeof msg, "BB-Signature found in device: %d  block: %d  index: %d", socket,
                 static_cast<int>(candidate), index);
      m_flashapi_p->EvtLogPost(msg);
    }
    for (uint32_t b = 0; b < TableBlocks(); ++b) {
      if (codec::FlashBBT::Pair(page, q, b) != 0) continue;
      if (b != candidate) {
        MarkInTable(d, b);
      } else if (m_alg_debug != 0) {
        // The block's selection stays as Initialize made it; the line only says what was found.
        msg[0] = '\0';
        TextAppend(msg, sizeof msg, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", socket,
                   static_cast<int>(b), index, m_alg_debug == 1 ? "Disabling" : "Enabling");
        m_flashapi_p->EvtLogPost(msg);
      }
    }
    TableFound(d, index);
  }
  return 1;
}

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX_ECC_BBT)

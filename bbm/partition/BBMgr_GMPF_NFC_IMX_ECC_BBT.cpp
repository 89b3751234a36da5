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
  static constexpr uint16_t kLineSmallPage = 344;
  static constexpr uint16_t kLineDataWidth = 457;
  static constexpr uint16_t kLineMarkTable = 450;
  static constexpr uint16_t kLineMarkerOffset = 466;
  static constexpr uint16_t kLineTemplate = 612;
  static constexpr ImxRules kRules{381, 384, 388, 402, kLineDataWidth, 526, false, true, true, 2, true,
                                   "GMPF_NFC_IMX_ECC- "};
  static constexpr MarkTableLayout kMarks =
      partition_marks::ImxMarkTable(kLineDataWidth, kLineMarkTable, kLineMarkerOffset);
  static constexpr PartitionLayout kLayout = PartitionLayout::Qmp(kIdentity, kMarks).DutBudget();
  static constexpr uint32_t kErrConfig = 552;
  static constexpr uint32_t kCodedBytes = 512;
  // Logical N - 1 on the table partition's highest good block.
  static constexpr TablePlacement kPlaced = [] {
    TablePlacement p = kFound;
    p.direction = TablePlacement::kTopDown;
    return p;
  }();

  using SchemeOf::SchemeOf;

  void Initialize() override {
    char line[96] = "";
    TextAppend(line, sizeof line, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
    Post(line);
    BadBlockMgr::Initialize();
    const uint32_t q = TableBytes();
    if (m_page_sz_bytes < kCodedBytes || q + 11 > m_page_sz_bytes)
      RaiseF(kErrParam, kLineSmallPage, "The bad block table page does not fit a page of %" PRIu32 " bytes",
             m_page_sz_bytes);
    for (uint8_t*& buffer : m_page)
      if (buffer == nullptr) buffer = HostAllocOf<uint8_t>(m_page_sz_bytes, "a bad block table page", kLineReadBuffer);
    AllocateMergedTable("the bad block table", kLineSharedTable);
    ReadPartitions();
    SelectAndMap();
    BindScan(q);
  }

  // Page 0 of logical block N - 1: each socket's table page built on the image's template.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (blk < m_dev_blocks - 1 || page != 0) return result;
    const uint8_t* image = data[0];
    if (TableEngine::SignatureOf(kPlaced, image) != 1) {
      char msg[64] = "";
      TextAppend(msg, sizeof msg, "BB-TABLE not found in image.bin - %d", 0);
      Post(msg);
      Raise(kErrConfig, kLineTemplate, "Bbt0 Signature not found in image.bin");
    }
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) {
      BuildTablePage(d, image);
      data[d] = m_page[d];
    }
    return result;
  }

 protected:
  const ImxRules& Rules() const override { return kRules; }
  // The core maps every partition onto its good blocks and checks each budget; the table partition then keeps
  // its blocks in place and logical N - 1 goes to its highest good block.
  bool MapWithTables() override {
    m_alg_debug = ParamValue(kDebug);
    if (PartitionCore::MapBlocks()) return true;
    if (m_num_partitions == 0) return false;
    for (unsigned d = 0; d < kSockets; ++d) MapTablePartition(d, m_num_partitions - 1);
    return false;
  }
  void AfterMapping() override { m_alg_debug = ParamValue(kDebug); }
  void ScanPageBegins(int index) override {
    if (index == 0) {
      char msg[80] = "";
      TextAppend(msg, sizeof msg, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", index,
                 static_cast<unsigned>(m_page_size));
      Post(msg);
    }
    m_alg_debug = ParamValue(kDebug);
  }
  bool TableCovers(uint32_t b) const override { return b < TableBlocks(); }
  bool TableSaysBad(const uint8_t* page, uint32_t b) const override {
    return codec::FlashBBT::Pair(page, TableBytes(), b) == 0;
  }

 private:
  uint32_t TableBytes() const { return m_page_size / 4; }  // q
  // The blocks the table names: 4q, or the device's whole groups of four on a smaller device.
  uint32_t TableBlocks() const { return 4 * (TableBytes() < m_dev_blocks / 4 ? TableBytes() : m_dev_blocks / 4); }

  void MapTablePartition(unsigned d, uint32_t i);
  void BuildTablePage(unsigned d, const uint8_t* image);
};

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MapTablePartition(unsigned d, uint32_t i) {
  uint32_t* map = m_block_map[d];
  const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
  const uint32_t end = m_parts.m_part_end[i];
  for (uint32_t k = start; k <= end; ++k) map[k] = k;
  if (end <= start) {
    FailTablePartition(d, i, true);
    return;
  }
  // Down over every listed bad block; a partition without a good block keeps End (its budget has failed).
  TableEngine placed;
  placed.Bind(kPlaced.In(start, end + 1));
  uint32_t p = end;
  placed.Place([&](uint32_t b) { return !Listed(d, b); }, &p, 1);
  const uint32_t top = m_dev_blocks - 1;
  map[top] = p;
  if (p == top) return;
  char msg[96] = "";
  TextAppend(msg, sizeof msg, "Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(SocketNumChange(d + 1)),
             static_cast<int>(p));
  Post(msg);
  // The table's block is no data block there: logical p gets no data on this socket. (The table is only
  // written when the partition's data reach N - 1, so the partition has no reserve and this socket has already
  // failed its budget.)
  if (p >= start && p - start < m_parts.m_part_length[i]) map[p] = BlockMap::kUnmapped;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::BuildTablePage(unsigned d, const uint8_t* image) {
  const uint32_t q = TableBytes();
  uint8_t* page = m_page[d];
  std::memcpy(page, image, m_page_sz_bytes);
  std::memset(page, 0xFF, q);
  TableEngine::WriteSignature(kPlaced.SignatureAt(q), page, false, false);
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k) codec::FlashBBT::MarkBad(page, q, BadBlkEntry(d, k).block);
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
  codec::StoreLE24(page + q + 6, codec::make_ecc_512byte(page));
  const uint32_t code = codec::make_ecc_3byte(page + q);
  page[q + 9] = static_cast<uint8_t>(code);
  page[q + 10] = static_cast<uint8_t>(code >> 8);
}

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX_ECC_BBT)

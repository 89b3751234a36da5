// Scheme "Multi-Partition w NFC an BBT": the Generic partition layout (an End equal to the device's block count
// reaches the mapping and stops at its assertion), initial bad blocks zero-filled, marks at spare bytes 0 and 53
// (words 0 and 5 on a 16-bit device). Per socket one bad-block table sector, the FlashBBT table of blocks
// 0..2047 with "Bbt0" and the NFC Reed-Solomon parity, goes into page 0 of every block from the last used
// partition's Start on; verify compares it, read compares the image.
#include <cinttypes>
#include <cstring>

#include "bbm/TablePlacement.h"
#include "bbm/partition/PartitionCore.h"
#include "codec/FlashBBT.h"
#include "codec/ReedSolomon.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_NFC_GMPF_LinBBT : public SchemeOf<BBMgr_NFC_GMPF_LinBBT, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{160, "Multi-Partition w NFC an BBT",
                                            "bbm/partition/BBMgr_NFC_GMPF_LinBBT.cpp"};
  static constexpr uint16_t kLineDataWidth = 96;
  static constexpr uint16_t kLineMarkTable = 98;
  static constexpr uint16_t kLineNoMemory = 212;
  static constexpr uint16_t kLineSmallPage = 190;
  static constexpr uint16_t kLineTablePartition = 203;
  static constexpr uint16_t kLineTranslate = 266;
  static constexpr uint16_t kLinePageRange = 378;
  static constexpr const char* kNoMemory = "No Enough memory allocated\n";
  static constexpr MarkTableLayout kMarks = MarkTableLayout::Entries(64)
                                                .EndAt(54, 6)
                                                .Marks(MarkTableLayout::kByte, {0, 53})
                                                .Marks(MarkTableLayout::kWord, {0, 5})
                                                .InModuleHeap("the NFC bad block mark table")
                                                .Lines(kLineDataWidth, 0, kLineMarkTable);
  static constexpr PartitionLayout kLayout = PartitionLayout::Qmp(kIdentity, kMarks)
                                                 .DutBudget()
                                                 .OnlyDataRuns()
                                                 .EndAtDeviceToMapping()
                                                 .MapAllocText(kNoMemory);
  // The table sector: FlashBBT bytes, signature, version, two 0xFF, parity; the rest of the page 0xFF.
  static constexpr uint32_t kTableBytes = 512;
  static constexpr uint32_t kSignatureAt = 512;
  static constexpr uint32_t kParityAt = 519;
  static constexpr uint32_t kSectorBytes = 528;
  static constexpr uint8_t kSignature[6] = {'B', 'b', 't', '0', codec::FlashBBT::kVersion, 0xFF};
  // A copy in page 0 of every block from the table start up to the device's end (In at Initialize); on a 16-bit
  // device the signature goes out as the bus carries it, each byte pair swapped.
  static constexpr TablePlacement kTables = [] {
    TablePlacement p;
    p.sig_at = kSignatureAt;
    p.main = {kSignature, 6};
    return p;
  }();

  // The mark table is made with the object: another data width is refused at construction.
  template <class... Args>
  explicit BBMgr_NFC_GMPF_LinBBT(Args... args) : SchemeOf(args...) {
    m_special_bbmark.Build(kLayout.marks, *this);
  }
  ~BBMgr_NFC_GMPF_LinBBT() override {
    for (unsigned d = 0; d < kSockets; ++d) {
      HostFree(m_table_page[d]);
      HostFree(m_symbols[d]);
    }
  }

  void Initialize() override {
    PartitionCore::Initialize();
    if (m_page_sz_bytes < kSectorBytes)
      RaiseF(kErrParam, kLineSmallPage, "The bad block table needs pages of %" PRIu32 " bytes at least (%" PRIu32 ")",
             kSectorBytes, m_page_sz_bytes);
    // The table partition is the last used one; it must also be the highest, or its table pages would take page 0
    // of another partition's blocks.
    m_table_start = 0;
    uint32_t table_part = 0;
    for (uint32_t i = 0; i < m_parts.Count(); ++i)
      if (m_parts.Used(i)) m_table_start = static_cast<uint32_t>(m_parts.m_part_start[i]), table_part = i;
    for (uint32_t i = 0; i < m_parts.Count(); ++i)
      if (m_parts.Used(i) && static_cast<uint32_t>(m_parts.m_part_start[i]) > m_table_start)
        RaiseF(kErrParam, kLineTablePartition,
               "Partition %" PRIu32 " lies above the bad block table partition %" PRIu32, i + 1, table_part + 1);
    if (m_table_start == static_cast<uint32_t>(m_parts.m_part_start[0])) m_table_start = m_dev_blocks;
    m_tables.Bind(kTables.In(m_table_start, m_dev_blocks));
    const uint32_t cells = (m_page_size + m_spare_size) / 4 * m_dev_word_size;
    const uint32_t symbols = cells > codec::NfcRsEcc::kSymbols ? cells : uint32_t(codec::NfcRsEcc::kSymbols);
    for (unsigned d = 0; d < kSockets; ++d) {
      if (m_table_page[d] == nullptr)
        m_table_page[d] = static_cast<uint8_t*>(HostAllocOr(m_page_sz_bytes, kErrParam, kLineNoMemory, kNoMemory));
      if (m_symbols[d] == nullptr)
        m_symbols[d] = static_cast<uint32_t*>(HostAllocOr(symbols * 4, kErrParam, kLineNoMemory, kNoMemory));
      m_table_ready[d] = false;
    }
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    BlockNumTranslate(log, phys, 0);
    return 0;
  }
  // phys[d] = map[d][log]; a block beyond the device, or none, on any socket raises 40.
  void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t) override {
    m_block_map.Translate(log, phys);
    for (unsigned d = 0; d < kSockets; ++d)
      if (phys[d] >= m_dev_blocks) Raise(kErrRange, kLineTranslate, nullptr);
  }

  // The base's list checks, the table pages of the sockets within their budget, then the maps.
  bool BadBlocksReadNotify() override {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    bool stop = false;
    for (unsigned d = 0; d < kSockets; ++d) {
      m_table_ready[d] = false;
      if (BadBlkListed(d) > m_blk_bad_max) {
        if (FailSocketF(d, SocketFailure{AlgorithmTypes::READ, 0, 1, true},
                        "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(BadBlkListed(d)),
                        static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(m_blk_bad_max)))
          stop = true;
        continue;
      }
      BuildTablePage(d);
    }
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    const bool refused = MapBlocks();
    return stop || refused;
  }

  // Page 0 of a block from the table start on: each socket's table page (none for a socket without one).
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (m_tables.Holds(blk, page)) {
      dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(blk), static_cast<int>(page));
      mode = DATA_MODE_PER_SOCKET;
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_table_ready[d] ? m_table_page[d] : nullptr;
    }
    return result;
  }

  bool FillBadBlocksWithZeros() override { return true; }

  uint32_t TableStartBlock() const { return m_table_start; }

 private:
  void BuildTablePage(unsigned d) {
    uint8_t* page = m_table_page[d];
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (m_dev_word_size == 1 || m_dev_word_size == 2)
      m_tables.WriteSignature(page, false, m_dev_word_size == 2);
    else
      dbgprintf("Not Supportted !!! \n");
    for (uint32_t k = 0; k < BadBlkEntries(d); ++k) codec::FlashBBT::MarkBad(page, kTableBytes, BadBlkEntry(d, k).block);
    codec::NfcRsEcc::Symbols(page, m_symbols[d]);
    codec::NfcRsEcc::EncodeSymbols(m_symbols[d], codec::NfcRsEcc::kSymbols, page + kParityAt);
    dbgprintf("\n ECC for Socket# %d: ", static_cast<int>(SocketNumChange(d + 1)));
    for (uint32_t i = kParityAt; i < kSectorBytes; ++i) dbgprintf("%02X ", static_cast<unsigned>(page[i]));
    dbgprintf("\n");
    m_table_ready[d] = true;
  }

  uint32_t m_table_start = 0;  // first block whose page 0 carries the table page; m_dev_blocks: none
  TableEngine m_tables;
  uint8_t* m_table_page[kSockets] = {};
  uint32_t* m_symbols[kSockets] = {};
  bool m_table_ready[kSockets] = {};  // built from this power-up's list
};

BB_SCHEME_REGISTER(BBMgr_NFC_GMPF_LinBBT)

// Scheme "MTK_MTD_MP" (213): up to 32 partitions stored back to back in the image, each beginning on the chip at
// a physical start of its own ("Partition N Physical Start", "Partition N Data Size": bytes, N from 0, in blocks
// of the main areas). Logical block b of partition j lies at its physical start plus its offset in the partition,
// pushed up by the skip walk over every bad block of the socket from block 0. Blocks of the image outside every
// partition are deselected and get no data.
#include <cinttypes>

#include "bbm/Scheme.h"
#include "platform/Kernel.h"

class BBMgr_MTK_MTD_MP : public SchemeOf<BBMgr_MTK_MTD_MP, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{213, "MTK_MTD_MP", "bbm/partition/BBMgr_MTK_MTD_MP.cpp"};
  static constexpr uint32_t kPartitions = 32;
  static constexpr uint32_t kUnused = 0xFFFFFFFFu;
  static constexpr uint16_t kLineNoBlock = 73, kLineOverlap = 79, kLineNoPartition = 132, kLineOverRange = 141;

  template <class... Args>
  explicit BBMgr_MTK_MTD_MP(Args... args) : SchemeOf(args...) {
    dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint32_t block_bytes = m_mainarea_sz_bytes * m_pages_per_blk;
    if (block_bytes == 0) Raise(kErrParam, kLineNoBlock, "The device has no main-area bytes per block");
    for (uint32_t i = 0; i < kPartitions; ++i) {
      char name[48] = "";
      uint32_t start = kUnused, size = 0;
      TextAppend(name, sizeof name, "Partition %" PRIu32 " Physical Start", i);
      if (!ParamRead(name, &start)) start = kUnused;
      name[0] = '\0';
      TextAppend(name, sizeof name, "Partition %" PRIu32 " Data Size", i);
      if (!ParamRead(name, &size)) size = 0;
      m_dwPhyStartBlock[i] = start == kUnused ? kUnused : start / block_bytes;
      m_dwDataBlocks[i] = size / block_bytes;
      m_dwDataStartBlock[i] = i == 0 ? 0 : m_dwDataStartBlock[i - 1] + m_dwDataBlocks[i - 1];
      if (!IsPartitionUsed(i)) continue;
      char line[112] = "";
      TextAppend(line, sizeof line, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                 static_cast<int>(i), static_cast<int>(m_dwPhyStartBlock[i]), static_cast<int>(m_dwDataStartBlock[i]),
                 static_cast<int>(m_dwDataBlocks[i]));
      m_flashapi_p->EvtLogPost(line);
    }
    RefuseOverlaps();

    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b)
      if (m_flashapi_p->SectorSelectedGet(kSelectProgram, b) && PartitionOf(b) == kPartitions)
        m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    m_flashapi_p->SectorSelectCommit();
    m_flashapi_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashapi_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    const uint32_t j = PartitionOf(log);
    if (j == kPartitions) {
      dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(log));
      Raise(kErrRange, kLineNoPartition, nullptr);
    }
    const uint64_t device = uint64_t(log) - m_dwDataStartBlock[j] + m_dwPhyStartBlock[j];
    if (device >= m_dev_blocks) Raise(kErrRange, kLineOverRange, nullptr);
    BlockNumTranslate_Skip(static_cast<uint32_t>(device), phys, 0);
    for (unsigned d = 0; d < kSockets; ++d)
      if (phys[d] >= m_dev_blocks) {
        dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n", static_cast<int>(log),
                  static_cast<int>(d), static_cast<int>(phys[d]), static_cast<int>(m_dev_blocks));
        Raise(kErrRange, kLineOverRange, nullptr);
      }
    return 0;
  }

  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  bool IsPartitionUsed(uint32_t i) const { return m_dwPhyStartBlock[i] != kUnused; }
  uint32_t PhyStartBlock(uint32_t i) const { return m_dwPhyStartBlock[i]; }
  uint32_t DataStartBlock(uint32_t i) const { return m_dwDataStartBlock[i]; }
  uint32_t DataBlocks(uint32_t i) const { return m_dwDataBlocks[i]; }

 private:
  // The first used partition whose data range holds logical block b; kPartitions when none does.
  uint32_t PartitionOf(uint32_t b) const {
    for (uint32_t i = 0; i < kPartitions; ++i)
      if (IsPartitionUsed(i) && b >= m_dwDataStartBlock[i] && b - m_dwDataStartBlock[i] < m_dwDataBlocks[i]) return i;
    return kPartitions;
  }

  // Two used partitions whose chip ranges (physical start .. start + data blocks - 1) share a block would put two
  // logical blocks on one device block.
  void RefuseOverlaps() const {
    for (uint32_t i = 0; i < kPartitions; ++i) {
      if (!IsPartitionUsed(i) || m_dwDataBlocks[i] == 0) continue;
      for (uint32_t j = i + 1; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || m_dwDataBlocks[j] == 0) continue;
        const uint64_t lo_i = m_dwPhyStartBlock[i], hi_i = lo_i + m_dwDataBlocks[i];
        const uint64_t lo_j = m_dwPhyStartBlock[j], hi_j = lo_j + m_dwDataBlocks[j];
        if (hi_i <= lo_j || hi_j <= lo_i) continue;
        RaiseF(kErrParam, kLineOverlap,
               "Partitions overlap: Partition %" PRIu32 " (blocks %" PRIu64 "..%" PRIu64 ") and Partition %" PRIu32
               " (blocks %" PRIu64 "..%" PRIu64 ")",
               i, lo_i, hi_i - 1, j, lo_j, hi_j - 1);
      }
    }
  }

  uint32_t m_dwPhyStartBlock[kPartitions] = {};
  uint32_t m_dwDataStartBlock[kPartitions] = {};
  uint32_t m_dwDataBlocks[kPartitions] = {};
};

BB_SCHEME_REGISTER(BBMgr_MTK_MTD_MP)

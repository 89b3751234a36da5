// Scheme "BroadCom XOR Remapping": the Harman layout in the linear address space of the controller, where linear
// byte address A is device byte address (A + start offset) XOR 0x1FC00000. The partitions are given, budgeted
// and skip-mapped in linear blocks; each socket's bad blocks are turned into linear blocks first, and every
// mapped linear block back into its device block. No special mark table: the device's mark position applies.
//
// Every partition is mapped through the conversion, wherever it starts: the conversion turns the whole device
// into itself, so partitions at or above linear 512 MiB are skip-mapped like the others.
#include <cinttypes>

#include "bbm/partition/QmpFamily.h"
#include "platform/Kernel.h"

class BBMgr_BH200_Broadcom : public SchemeOf<BBMgr_BH200_Broadcom, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{86, "BroadCom XOR Remapping", "bbm/partition/BBMgr_BH200_Broadcom.cpp"};
  static constexpr PartitionLayout kLayout =
      qmp_family::HarmanLayout(kIdentity).MarksHanded(PartitionLayout::kMarksNone);
  static constexpr uint32_t kXor = 0x1FC00000u;
  static constexpr uint32_t kChunkBytes = 0x00400000u;  // 4 MiB: the XOR's lowest address bit is 22
  static constexpr uint16_t kLineConversion = 52;
  using SchemeOf::SchemeOf;

  uint32_t StartOffset() const { return m_start_offset; }

 protected:
  // The start offset by device size, and the conversion's limits: the device's main-area bytes in 32 bits, a
  // block size that divides 4 MiB.
  void PartitionSetRead() override {
    m_block_bytes = m_page_size * m_dev_word_size * m_pages_per_blk;
    const uint64_t device_bytes = uint64_t(m_block_bytes) * m_dev_blocks;
    if (m_block_bytes == 0 || kChunkBytes % m_block_bytes != 0 || device_bytes > 0xFFFFFFFFu)
      RaiseF(kErrParam, kLineConversion,
             "XOR remapping needs a block size dividing 4 MiB and a device below 4 GiB (block %" PRIu32
             " bytes, %" PRIu32 " blocks)",
             m_block_bytes, m_dev_blocks);
    m_start_offset = device_bytes <= 0x08000000u ? 0x18000000u : device_bytes <= 0x10000000u ? 0x10000000u : 0;
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
              static_cast<unsigned>(m_start_offset));
  }

  bool HasFrame() const override { return true; }
  uint32_t FrameOf(uint32_t device) const override {
    return ((device * m_block_bytes ^ kXor) - m_start_offset) / m_block_bytes;
  }
  uint32_t DeviceOf(uint32_t linear) const override {
    if (linear >= m_dev_blocks) return BlockMap::kUnmapped;
    const uint32_t device = ((linear * m_block_bytes + m_start_offset) ^ kXor) / m_block_bytes;
    return device < m_dev_blocks ? device : BlockMap::kUnmapped;
  }

 private:
  uint32_t m_block_bytes = 1;
  uint32_t m_start_offset = 0;
};

BB_SCHEME_REGISTER(BBMgr_BH200_Broadcom)

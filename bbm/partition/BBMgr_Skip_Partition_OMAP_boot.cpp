// Scheme "Skip with Partition style" (120): up to 16 partitions, the first of them the boot partition: every
// block of it but its last is selected and receives, page for page with its spare area, a copy of image block 0
// (read into the host's work area at Initialize); the reserves of the other partitions are deselected, the
// blocks outside the partitions keep the host's selection.
#include <cinttypes>

#include "bbm/partition/SmpPartitions.h"

class BBMgr_SkipMPF_OMAP : public SchemeOf<BBMgr_SkipMPF_OMAP, SmpPartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{120, "Skip with Partition style",
                                            "bbm/partition/BBMgr_Skip_Partition_OMAP_boot.cpp", "BBMgr_SkipMPF_OMAP"};
  static constexpr SmpLines kLines{225, 231, 254, 424, 425, 226};
  static constexpr SmpLayout kLayout = SmpLayout::Of(kIdentity, 16, kLines);
  static constexpr uint16_t kLineNoBootPartition = 262;
  static constexpr uint16_t kLineWorkArea = 281;
  static constexpr uint16_t kLineImageBuf = 284;
  static constexpr uint32_t kErrImageBuf = 552;

  using SchemeOf::SchemeOf;

  void Initialize() override {
    SmpPartitionCore::Initialize();
    ReadBootSource();
  }

  // Every block up to the boot partition's last gets image block 0's page on every socket.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (m_workspace_p == nullptr || m_parts.Count() == 0 || blk > m_parts.m_part_end[0] || page >= m_pages_per_blk)
      return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_workspace_p + size_t(page) * m_page_bytes;
    return 0;
  }

 protected:
  // The boot partition: its blocks but the last selected, the last deselected, its data one block short of its
  // range; then the reserves of the others.
  void SelectBlocks() override {
    if (m_parts.Count() == 0 || m_parts.m_part_end[0] < uint32_t(m_parts.m_part_start[0]))
      Raise(kErrParam, kLineNoBootPartition,
            "The boot partition (SMP Partition 1) holds no block: this scheme needs at least one partition");
    const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[0]), end = m_parts.m_part_end[0];
    for (uint32_t b = start; b < end && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
    if (end < m_dev_blocks) m_flashapi_p->SectorSelectSet(kSelectProgram, end, 0);
    m_parts.m_part_length[0] = m_parts.m_part_span[0] - 1;
    DeselectReserves(1);
  }

 private:
  // Image block 0, main and spare areas, into the host's work area.
  void ReadBootSource() {
    const uint64_t bytes = uint64_t(m_page_bytes) * m_pages_per_blk;
    uint8_t* area = nullptr;
    const uint32_t held = m_flashapi_p->WorkspaceGet(&area);
    if (area == nullptr || held < bytes)
      RaiseF(kErrParam, kLineWorkArea, "Host work area too small for the boot block (%" PRIu32 " of %" PRIu64 " bytes)",
             area == nullptr ? 0 : held, bytes);
    uint8_t* dst = area;
    if (bytes > UINT32_MAX || m_flashapi_p->ImageBufGet(0, &dst, static_cast<uint32_t>(bytes)) < bytes)
      Raise(kErrImageBuf, kLineImageBuf, "ImageBufGet Failed");
    m_workspace_p = area;
  }

  uint8_t* m_workspace_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF_OMAP)

// Scheme "Qualcomm Multiple Partition v2.1": the QMP partitions behind a data offset. "QMP Max Partitions"
// partitions named from 0 ("QMP Partition 0 Start"); image block Off + x holds device block x, Off being
// "QMP Data Offset" in image bytes divided by the image bytes of a block. Partition i's image blocks
// Start + Off .. End + Off go to the good device blocks counted from Start. A 64-entry mark table with the
// default position and "BB Mark position" (in bytes).
#include <cinttypes>

#include "bbm/partition/PartitionCore.h"

namespace qmp21 {
constexpr uint16_t kLineMarkTable = 170;
constexpr uint16_t kLineMarkPosition = 174;
constexpr uint16_t kLineDataWidth = 190;

// Entry 0 (5 on an 8-bit device with 512-byte pages) and the "BB Mark position" entry, taken before the width is
// checked; the position counts bytes, so a 16-bit device marks its word.
constexpr MarkTableLayout MarksAt(uint32_t byte_default) {
  return MarkTableLayout::Entries(64)
      .Marks(MarkTableLayout::kByte, {byte_default})
      .Marks(MarkTableLayout::kWord, {0})
      .TakeBeforeWidthCheck()
      .Offset({"BB Mark position", BadBlockMgr::kParamOptional, 0, BadBlockMgr::kRangeTableEntries, kLineMarkPosition,
               nullptr, byte_default})
      .OffsetCountsBytes()
      .Lines(kLineDataWidth, 0, kLineMarkTable);
}
}  // namespace qmp21

class BBMgr_QualcommMPF_21 : public SchemeOf<BBMgr_QualcommMPF_21, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{115, "Qualcomm Multiple Partition v2.1",
                                            "bbm/partition/BBMgr_QualcommMPF_21.cpp"};
  // The lines of this scheme's own errors.
  static constexpr uint16_t kLineMissing = 96;
  static constexpr uint16_t kLineNoPartitions = 98;
  static constexpr uint16_t kLineTooManyPartitions = 101;
  static constexpr uint16_t kLineOffsetNotBlock = 112;
  static constexpr uint16_t kLinePastDevice = 131;
  // The partitions one configuration may name: the partition core's capacity.
  static constexpr uint32_t kMostPartitions = QmpPartitionSet::kCapacity;

  static constexpr MarkTableLayout kMarks = qmp21::MarksAt(0);
  static constexpr MarkTableLayout kSmallPageMarks = qmp21::MarksAt(5);
  static constexpr PartitionLayout kLayout = PartitionLayout::Qmp(kIdentity, kMarks).DutBudget();

  using SchemeOf::SchemeOf;

  // The steps of its own order: count, offset, the blocks in front of the offset, the partitions, the
  // selection with one commit, the maps, the table.
  void Initialize() override {
    BadBlockMgr::Initialize();
    const uint32_t count = ParamValue({"QMP Max Partitions", kParamMissing, kLineMissing});
    if (count == 0) Raise(kErrParam, kLineNoPartitions, "Image Error: Number of Partitions set to 0.");
    if (count > kMostPartitions)
      RaiseF(kErrParam, kLineTooManyPartitions,
             "Invalid setting for \"QMP Max Partitions\" (%" PRIu32 ", at most %" PRIu32 ")", count, kMostPartitions);
    const uint32_t offset = ParamValue({"QMP Data Offset", kParamMissing, kLineMissing});
    const uint32_t block_bytes = m_pages_per_blk * m_page_bytes;
    if (block_bytes == 0 || offset % block_bytes != 0)
      Raise(kErrParam, kLineOffsetNotBlock, "This algorithm only supports data beginning at a block offset.");
    m_offset_blocks = offset / block_bytes;
    SetDataOffsetBlocks(m_offset_blocks);
    for (uint32_t b = 0; b < m_offset_blocks && b < m_dev_blocks; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);

    ReadPartitionSet(PartitionNaming{"QMP Partition ", 0, count}, true);
    RefuseDataPastDevice();
    SelectDataRuns();
    m_flashapi_p->SectorSelectCommit();
    AllocateBlockMap();
    const bool small_byte_pages = m_dev_word_size == 1 && m_page_size == 512;
    m_special_bbmark.Build(small_byte_pages ? kSmallPageMarks : kMarks, *this);
  }

  uint32_t DataOffsetBlocks() const { return m_offset_blocks; }

 private:
  // A used partition's image blocks Start + Off .. Start + Off + Length - 1 must lie on the device: the map holds
  // no entry beyond it, so those image blocks would be lost.
  void RefuseDataPastDevice() const {
    for (uint32_t i = 0; i < m_parts.Count(); ++i) {
      if (!m_parts.Used(i)) continue;
      const int64_t end = int64_t(m_parts.m_part_start[i]) + m_offset_blocks + m_parts.m_part_length[i];
      if (end <= int64_t(m_dev_blocks)) continue;
      RaiseF(kErrParam, kLinePastDevice,
             "Partition data passes the device behind the data offset (partition %" PRIu32 ": Start %" PRId32
             ", Length %" PRIu32 ", data offset %" PRIu32 " blocks, device blocks %" PRIu32 ")",
             i, m_parts.m_part_start[i], m_parts.m_part_length[i], m_offset_blocks, m_dev_blocks);
    }
  }

  // A block keeps the host's selection when it lies at or behind the offset and in some partition's image data
  // run Start + Off .. Start + Off + Length - 1, whether or not the partition is used (an unused one's blocks are
  // unmapped and get no data); every other block is deselected, in ascending order.
  void SelectDataRuns() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
      bool keep = false;
      for (uint32_t j = 0; !keep && b >= m_offset_blocks && j < m_parts.Count(); ++j) {
        const int64_t first = int64_t(m_parts.m_part_start[j]) + m_offset_blocks;
        keep = int64_t(b) >= first && int64_t(b) < first + m_parts.m_part_length[j];
      }
      if (!keep) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    }
  }

  uint32_t m_offset_blocks = 0;
};

BB_SCHEME_REGISTER(BBMgr_QualcommMPF_21)

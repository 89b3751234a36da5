// Scheme "NComputing L300 0.4": a counted set of partitions numbered from 0 ("QMP Partition 0 Start" ...) behind
// a data offset of whole image blocks. Partition bounds are image blocks: image block b lies on device block
// b - offset, so the partitions are counted, budgeted and skip-mapped in that frame. Partition 0 is mapped one to
// one without a budget (Start .. End - 1; its bad blocks get no data); with a used partition from partition 1 on,
// a socket with bad block 7 is failed (one line, one report). An End equal to the device's block count passes
// the reading; on a used partition from partition 1 on the mapping's assertion stops it. The selection keeps the
// image blocks offset + Start .. offset + Start + Length - 1 of every used partition, with one commit.
#include "bbm/partition/PartitionCore.h"

class BBMgr_NC_L300_04 : public SchemeOf<BBMgr_NC_L300_04, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{182, "NComputing L300 0.4", "bbm/partition/BBMgr_NC_L300_04.cpp"};
  static constexpr uint16_t kLineCount = 30, kLineCountZero = 31, kLineOffset = 32, kLineOffsetBlock = 33;
  static constexpr uint16_t kLineOffsetDevice = 34, kLineDataBeyond = 35;
  static constexpr uint16_t kLineMarkTable = 37, kLineDataWidth = 38, kLineMarkPosition = 39;
  static constexpr BadBlockMgr::ParamRecord kCount{"QMP Max Partitions",   kParamMissing,
                                                   kLineCount,             kRangeInvalidSetting,
                                                   kLineCount,             ": at most 62 partitions"};
  static constexpr BadBlockMgr::ParamRecord kDataOffset{"QMP Data Offset", kParamMissing, kLineOffset};
  // Spare byte (word) 0, on a 512-byte main area of an 8-bit device 5 instead, and the "BB Mark position" entry.
  static constexpr MarkTableLayout kMarks =
      MarkTableLayout::Entries(64)
          .Marks(MarkTableLayout::kByte, {0})
          .Marks(MarkTableLayout::kWord, {0})
          .SmallPageMarks(MarkTableLayout::kByte, {5})
          .SmallPageMarks(MarkTableLayout::kWord, {0})
          .SmallPagesInstead()
          .TakeBeforeWidthCheck()
          .Offset({"BB Mark position", kParamOptional, 0, kRangeTableEntries, kLineMarkPosition})
          .OffsetOnlyWhenGiven()
          .Lines(kLineDataWidth, 0, kLineMarkTable);
  static constexpr PartitionLayout kLayout =
      PartitionLayout::Qmp(kIdentity, kMarks).Named({"QMP Partition ", 0, 0}).DutBudget().EndAtDeviceToMapping();
  static constexpr uint32_t kBlock7 = 7;
  using SchemeOf::SchemeOf;

  uint32_t DataOffsetBlocks() const { return m_data_off_blks; }

  void Initialize() override {
    BadBlockMgr::Initialize();
    const uint32_t count = ParamValue(kCount, QmpPartitionSet::kCapacity);
    if (count == 0) Raise(kErrParam, kLineCountZero, "Image Error: Number of Partitions set to 0.");
    const uint32_t offset = ParamValue(kDataOffset);
    const uint32_t block_words = (m_page_size + m_spare_size) * m_pages_per_blk;
    if (block_words == 0 || offset % block_words != 0)
      Raise(kErrParam, kLineOffsetBlock, "This algorithm only supports data beginning at a block offset.");
    if (offset / block_words >= m_dev_blocks)
      RaiseF(kErrParam, kLineOffsetDevice, "QMP Data Offset of %u blocks leaves no block of the device",
             static_cast<unsigned>(offset / block_words));
    m_data_off_blks = offset / block_words;
    for (uint32_t b = 0; b < m_data_off_blks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);

    PartitionNaming naming = m_layout->naming;
    naming.count = count;
    ReadPartitionSet(naming, m_layout->check_used);
    for (uint32_t i = 0; i < m_parts.Count(); ++i)
      if (m_parts.Used(i) && uint64_t(DataRunStart(i)) + m_parts.m_part_length[i] > m_dev_blocks)
        RaiseF(kErrParam, kLineDataBeyond,
               "Partition data beyond the device behind the data offset (partition %u: image blocks %u..%u)",
               static_cast<unsigned>(i), static_cast<unsigned>(DataRunStart(i)),
               static_cast<unsigned>(DataRunStart(i) + m_parts.m_part_length[i] - 1));
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
      if (b < m_data_off_blks || !InDataRun(b)) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    m_flashapi_p->SectorSelectCommit();
    AllocateBlockMap();
    m_special_bbmark.Build(m_layout->marks, *this);
  }

  // The image page; a socket on which the block is unmapped gets none.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    DropUnmappedSockets(blk, mode, data);
    return result;
  }

 protected:
  bool HasFrame() const override { return m_data_off_blks != 0; }
  uint32_t FrameOf(uint32_t device) const override { return device + m_data_off_blks; }
  uint32_t DeviceOf(uint32_t image) const override {
    return image < m_data_off_blks || image - m_data_off_blks >= m_dev_blocks ? BlockMap::kUnmapped
                                                                               : image - m_data_off_blks;
  }

  // Partition 0: image blocks Start .. End - 1 one to one, a bad one left unmapped.
  bool MapPartitionItself(unsigned dut, uint32_t i) override {
    if (i != 0) return false;
    const int64_t start = m_parts.m_part_start[0];
    const int64_t end = static_cast<int32_t>(m_parts.m_part_end[0]);
    uint32_t* map = m_block_map[dut];
    for (int64_t log = start; log < end && log < int64_t(m_dev_blocks); ++log) {
      const uint32_t device = DeviceOf(static_cast<uint32_t>(log));
      map[log] = device != BlockMap::kUnmapped && !Listed(dut, device) ? device : BlockMap::kUnmapped;
    }
    return true;
  }

  // At the first used partition after partition 0: bad block 7 fails the socket (a stop ends the scan).
  bool CheckPartitionOnSocket(unsigned dut, uint32_t i) override {
    for (uint32_t j = 1; j < i; ++j)
      if (m_parts.Used(j)) return false;
    if (i == 0 || !Listed(dut, kBlock7)) return false;
    char msg[64] = "";
    TextAppend(msg, sizeof msg, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(dut + 1)));
    m_flashapi_p->EvtLogPost(msg);  // posted even for a socket failed over budget just before
    return FailSocket(dut, nullptr);
  }

 private:
  uint32_t DataRunStart(uint32_t i) const { return m_data_off_blks + static_cast<uint32_t>(m_parts.m_part_start[i]); }
  bool InDataRun(uint32_t b) const {
    for (uint32_t i = 0; i < m_parts.Count(); ++i)
      if (m_parts.Used(i) && b >= DataRunStart(i) && b - DataRunStart(i) < m_parts.m_part_length[i]) return true;
    return false;
  }

  uint32_t m_data_off_blks = 0;
};

BB_SCHEME_REGISTER(BBMgr_NC_L300_04)

// Scheme "Mixed style Multiple Partition": up to sixteen "QMP Partition N" partitions, each with its own style:
// left in place, skipped forwards from Start, skipped backwards from End, or left in place with a BB-map table
// (BBMapTable) on pages 0.. of each of its blocks, read back at power-up as the table detection style. No block
// map: every translation is computed from the bad-block lists.
//
// Partition i's image data are the logical blocks [data start, data start + Length) (style 2: the top Length of
// [data start, data start + span)); logical block b lies on device block b - data start + Start. The data start
// is Start unless a no-padding partition lies below, whose reserve it drops, so a moved partition also owns the
// logical blocks below its own Start.
#pragma once
#include <cstdint>

#include "bbm/Scheme.h"
#include "bbm/TablePlacement.h"
#include "bbm/partition/BBMapTable.h"

class BBMgr_MixedStyleMPF : public SchemeOf<BBMgr_MixedStyleMPF, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{156, "Mixed style Multiple Partition",
                                            "bbm/partition/BBMgr_MixedStyleMPF.cpp"};
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint8_t kMainSignature[4] = {'B', 'b', 't', '0'};    // the device's last block
  static constexpr uint8_t kMirrorSignature[4] = {'1', 't', 'b', 'B'};  // every other block
  // A copy on every block of the first BB-map partition's data (Start.. for style 3, the top Length up to End for
  // style 2), each on its table pages; every page signed in its first sector, no version; every copy read, each
  // sector taken on its own. On a 16-bit device the pages are built with their byte pairs swapped.
  static constexpr TablePlacement kCopies = [] {
    TablePlacement p;
    p.sig_at = BBMapTable::kSignatureAt;
    p.main = {kMainSignature, 4};
    p.mirror = {kMirrorSignature, 4};
    p.pairs_swapped = true;
    return p;
  }();

  enum PARTITION_STYLE_E : int32_t {
    MIXSTYLE_NONE = 0,
    MIXSTYLE_SKIP = 1,
    MIXSTYLE_BBMAP_SKIP = 2,
    MIXSTYLE_BBMAP_NONE = 3,
  };

  template <class... Args>
  explicit BBMgr_MixedStyleMPF(Args... args) : SchemeOf(args...) {
    SetUpMembers();
  }
  ~BBMgr_MixedStyleMPF() override;

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  // PageDataGetRead is the base's: the image page, with no exchange and no table.
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  bool BBMDisturbBlankCheck() override;
  BB_MARK_STYLE_E BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  int BB_TableAnalyzeResult(int index, uint16_t** buffers) override;
  int BB_TableGetNumPages() override { return static_cast<int>(m_copies.ScanPages()); }
  bool BB_GetBadBlockInfo(uint8_t* table) override;

  // The backward skip from end on every socket; a result outside the device on an active socket raises 40.
  virtual void Skip_Rev(uint32_t log, uint32_t* phys, uint32_t end);

  // The partition that owns logical block `block`, kPartitions when none does.
  uint32_t FindPartition(int block) const;
  bool IsPartitionUsed(uint32_t i) const {
    return i < kPartitions && m_PartStart[i] != kNoBlock && m_PartLength[i] != 0 && m_PartLength[i] != kNoBlock;
  }
  uint32_t DatafileStart(uint32_t i) const { return m_DatafileStart[i]; }
  int32_t PartStyle(uint32_t i) const { return m_PartStyle[i]; }
  uint32_t PartMaxBB(uint32_t i) const { return m_PartMaxBB[i]; }
  uint32_t BBMapBlock() const { return m_BBMapBlock; }
  int TablePagesPerBlock() const { return m_BBTablepagesPerBlock; }

  // BBMDisturbBlankCheck keeps its first answer for the module's life; a fresh module (or a test) starts over.
  static void ForgetKeptBlankCheckAnswer();

 private:
  void SetUpMembers();
  void ReadPartitions();
  void CheckPartition(uint32_t j) const;
  void RefuseOverlaps() const;
  void SelectBlocks();
  bool IsBBMapStyle(uint32_t i) const {
    return IsPartitionUsed(i) && (m_PartStyle[i] == MIXSTYLE_BBMAP_SKIP || m_PartStyle[i] == MIXSTYLE_BBMAP_NONE);
  }
  uint32_t FirstBBMapPartition() const;  // kPartitions when none
  uint64_t PartLast(uint32_t i) const;   // the last device block of the partition's range (End none: the device's)
  uint32_t Reserve(uint32_t i) const { return m_PartEnd[i] - m_PartStart[i] - m_PartLength[i] + 1; }
  bool ProgramOrVerify() const;
  bool SwapsWithBlockZero(uint32_t blk) const;  // blk is 0 or the BB-map block and takes the other's place
  // A socket whose table pages would carry a non-0xFF byte where the algorithm reads a bad-block mark.
  bool TableHitsMark(unsigned dut, uint32_t* block) const;

  uint32_t m_DatafileStart[kPartitions];
  uint32_t m_PartStart[kPartitions];
  uint32_t m_PartEnd[kPartitions];
  uint32_t m_PartLength[kPartitions];
  int32_t m_PartStyle[kPartitions];
  uint32_t m_PartMaxBB[kPartitions];
  bool m_NoPadding[kPartitions];
  uint8_t* m_TablePageBuf[kSockets];
  int32_t m_BBTablepagesPerBlock;
  TableEngine m_copies;
  uint8_t* m_BadBlockInfo_p;
  BBMapTable m_table;  // holds the Reed-Solomon coder and its field
  uint32_t m_BBMarkLocation;
  uint16_t m_bbmarkmask;
  uint32_t m_BBMapBlock;
  uint8_t* m_SwapPageBuf;
  bool m_swap_block0;  // program and verify exchange logical block 0 and m_BBMapBlock (when both are selected)
  bool m_table_scan;   // between BB_InitialHandleBBMark and the scan's verdict: table blocks read where they are
};

// The multi-partition core: a set of partitions read from user parameters, the host block selection it implies,
// the per-socket budget check and BlockMap, and the special mark table. Multi-partition schemes derive from
// QmpPartitionCore and call these steps from their Initialize, in their own order.
//
// Partition i owns the device blocks Start..End; its first Length blocks carry image data, the rest is its
// reserve. On every socket logical blocks Start + offset .. End + offset go to the good blocks counted from Start.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/partition/BBMgr_Qualcomm.h"

// How the partition parameters are named: prefix + number + " Start" / " End" / " Length", the first partition
// carrying first_number ("QMP Partition 1 Start" ...).
struct PartitionNaming {
  const char* prefix;
  uint32_t first_number;
  uint32_t count;
};

// The partition set, one entry per partition; Start -1 marks a partition unused.
struct QmpPartitionSet {
  static constexpr int32_t kUnused = -1;
  std::vector<int32_t> m_part_start;
  std::vector<uint32_t> m_part_end;  // inclusive
  std::vector<uint32_t> m_part_length;
  std::vector<uint32_t> m_part_span;  // End - Start + 1

  uint32_t Count() const { return static_cast<uint32_t>(m_part_start.size()); }
  bool Used(uint32_t i) const { return i < Count() && m_part_start[i] != kUnused; }
  void Resize(uint32_t count);
};

class QmpPartitionCore : public BBMgr_Qualcomm {
 public:
  static constexpr PartitionNaming kQmpNaming{"QMP Partition ", 1, 16};
  // The budget message of MapBlocks: "Not enough blocks in partition %d on SKT %d \n" or the "DUT%d" form.
  enum BudgetText { kBudgetSkt, kBudgetDut };

  QmpPartitionCore(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                   uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                   uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                   uint32_t whole_avail_size, uint32_t bbmark_offset);
  ~QmpPartitionCore() override;

  // phys[d] = map[d][log]; BlockMap::kUnmapped where nothing is mapped.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  // The base list checks; when they pass, MapBlocks. True when the host asked to stop.
  bool BadBlocksReadNotify() override;
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark; }

  bool IsPartitionUsed(uint32_t i) const { return m_parts.Used(i); }
  const QmpPartitionSet& Partitions() const { return m_parts; }
  const BlockMap& Map() const { return m_block_map; }
  uint32_t PartBadCount(unsigned dut, uint32_t i) const { return m_part_bad_cnt[dut][i]; }
  uint32_t PartGap(uint32_t i) const { return m_part_gap[i]; }
  uint32_t SpecialBBmarkEntries() const { return m_special_bbmark_entries; }

 protected:
  // Source name for errors and the form of the budget message.
  void SetSchemeText(const char* file, BudgetText budget) {
    m_part_file = file;
    m_budget_text = budget;
  }
  // Image block offset + x holds device block x (0 for most schemes).
  void SetDataOffsetBlocks(uint32_t blocks) { m_data_offset_blocks = blocks; }

  // Reads Start, End and Length of every partition in order (mandatory parameters), sets Span, refuses an End
  // other than -1 at or beyond the device (553). check_used: each used partition is also checked as it is read.
  void ReadPartitionSet(const PartitionNaming& naming, bool check_used);
  // 553 for a used partition whose range leaves the device (End -1 is left to MapBlocks' assertion), starts below
  // 0, holds more data than blocks or has data beyond the device. ReadPartitionSet ends with RefuseOverlaps.
  void CheckUsedPartition(uint32_t i);
  // 553 naming both partitions when the device ranges of two used partitions share a block.
  void RefuseOverlaps(const PartitionNaming& naming);
  // QMP selection: from the last partition down to the first, the blocks between one partition's data and the
  // next one's Start (below the first, behind the last used one) are deselected, highest first; tail_of_last also
  // deselects what lies behind the last partition's data when it is used; commit: one SectorSelectCommit per
  // partition. Data blocks of used partitions are never deselected. Fills m_part_gap.
  void SelectOutsideDataRuns(bool tail_of_last, bool commit);
  // Generic selection: every block deselected, then the data runs of the used partitions selected (with the
  // Start and Length checks of that layout).
  void SelectOnlyDataRuns();
  // The four maps, taken from the host once (553 when refused).
  void AllocateBlockMap();
  // Per socket: count bad blocks per partition, report a socket over budget, map each partition's range onto
  // its good blocks from Start. True when the host answered 0 to a budget report (the scan ends there).
  bool MapBlocks();

  // A mark table of `entries` codes in host memory, all BBMARK_CMP_NONE and BBMARK_CMP_END at end_index, kept in
  // m_special_bbmark. False (nothing done) when a table is already held; 553 when the host refuses.
  bool NewMarkTable(uint32_t entries, uint32_t end_index);
  bool NewMarkTable(uint32_t entries) { return NewMarkTable(entries, entries - 1); }
  // The QMP marks: entry 0, entry 5 on small pages, the "Bad Block Marker Offset" entry when "Special BB Mark
  // Valid" is set, with "Bad Block Mark Masks" on 16-bit devices.
  void SetQmpMarks();
  // BBMARK_CMP_AND_LOW on an 8-bit device, BBMARK_CMP_AND_WORD on a 16-bit one; 553 for any other width.
  uint16_t AndMarkCode() const;
  [[noreturn]] void RaiseWidth() const;

  QmpPartitionSet m_parts;
  std::vector<uint32_t> m_part_bad_cnt[kSockets];
  std::vector<uint32_t> m_part_gap;
  uint16_t* m_special_bbmark;
  uint32_t m_special_bbmark_entries;
  BlockMap m_block_map;

 private:
  uint32_t DataEnd(uint32_t i) const;      // Start + Length, capped at the device
  uint32_t PrevDataEnd(uint32_t i) const;  // DataEnd of the nearest used partition below i; 0 when none
  bool IsDataBlock(uint32_t b) const;
  uint32_t DeselectRun(uint32_t lo, uint32_t hi);  // [lo, hi) highest first, data blocks kept; the count
  bool MapSocket(unsigned d);

  const char* m_part_file;
  BudgetText m_budget_text;
  uint32_t m_data_offset_blocks;
};

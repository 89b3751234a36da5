// The multi-partition core: a set of partitions read from user parameters, the host block selection it implies,
// the per-socket budget check and BlockMap, and the special mark table, all driven by the scheme's
// PartitionLayout record. Multi-partition schemes derive from PartitionCore (through SchemeOf) and give the
// record; Initialize runs the steps in the one order every scheme of the family keeps:
//   BadBlockMgr::Initialize, the partition set (ReadPartitionSet), the selection, the block maps, the mark table.
//
// Partition i owns the device blocks Start..End; its first Length blocks carry image data, the rest is its
// reserve. On every socket logical blocks Start + offset .. End + offset go to the good blocks counted from Start.
// The errors of these steps carry the file of the scheme whose layout record it is (a scheme that only renumbers
// another, or adds to it, keeps that scheme's record and so its messages).
#pragma once
#include <cstdint>

#include "bbm/MarkTable.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

// How the partition parameters are named: prefix + number + " Start" / " End" / " Length", the first partition
// carrying first_number ("QMP Partition 1 Start" ...).
struct PartitionNaming {
  const char* prefix;
  uint32_t first_number;
  uint32_t count;  // at most QmpPartitionSet::kCapacity
};

// The partition set, one entry per partition; Start -1 marks a partition unused.
struct QmpPartitionSet {
  static constexpr int32_t kUnused = -1;
  static constexpr uint32_t kMaxPartitions = 16;
  static constexpr uint32_t kCapacity = 62;  // the most partitions a counted set may hold
  int32_t m_part_start[kCapacity];
  uint32_t m_part_end[kCapacity];  // inclusive
  uint32_t m_part_length[kCapacity];
  uint32_t m_part_span[kCapacity];  // End - Start + 1
  uint32_t m_count = 0;

  uint32_t Count() const { return m_count; }
  bool Used(uint32_t i) const { return i < Count() && m_part_start[i] != kUnused; }
  void Resize(uint32_t count);  // count partitions (at most kCapacity), all unused
};

struct PartitionLayout {
  // The selection Initialize makes. kOutsideDataRuns (QMP): from the last partition down to the first, the
  // blocks between one partition's data and the next one's Start (below the first, behind the last used one)
  // are deselected, highest first; tail_of_last also deselects what lies behind the last partition's data when
  // it is used; commit: one SectorSelectCommit per partition. Data blocks of used partitions are never
  // deselected. kOnlyDataRuns (Generic): every block deselected, then the data runs of the used partitions
  // selected, with the Start and Length checks of that layout.
  enum Selection : uint8_t { kOutsideDataRuns, kOnlyDataRuns };
  // The budget message of MapBlocks: "Not enough blocks in partition %d on SKT %d \n" or the "DUT%d" form.
  enum BudgetText : uint8_t { kBudgetSkt, kBudgetDut };
  // When HasSpecialBBmark answers true: always, on main areas of at most 512 words, or on larger ones;
  // kMarksNone: no table is built, the device's default mark position applies.
  enum MarksHandedOut : uint8_t { kMarksAlways, kMarksSmallPages, kMarksLargePages, kMarksNone };

  // The scheme whose record this is: the errors raised while following the record carry its file (a scheme that
  // only renumbers another, or adds to it, keeps that scheme's record and so its messages).
  const SchemeIdentity* scheme;
  PartitionNaming naming;
  bool check_used;  // each used partition is checked as it is read
  Selection selection;
  bool tail_of_last;
  bool commit;
  BudgetText budget;
  MarkTableLayout marks;
  MarksHandedOut handed_out;
  // The lines of MapBlocks' assertions (End beyond the device, Start below 0).
  uint16_t line_end_assert = 237;
  uint16_t line_start_assert = 238;
  // End equal to the device's block count passes the reading and the used-partition checks; the mapping's
  // assertion ("assert failed: endPart<m_dev_blocks") stops it there.
  bool end_at_device_to_mapping = false;
  const char* map_alloc_text = nullptr;  // the message of a refused block map; nullptr: the core's own
  // Used partitions in ascending order, each starting at or after the previous used one's data end; else 553.
  bool ascending = false;

  // The reference layout: "QMP Partition N", each used partition checked as it is read, the QMP selection with
  // the tail behind the last partition and one commit per partition, the "SKT" budget message, the marks given,
  // handed out always. The other schemes of the family name what they change.
  static constexpr PartitionLayout Qmp(const SchemeIdentity& owner, const MarkTableLayout& table) {
    return PartitionLayout{&owner, kQmp, true, kOutsideDataRuns, true, true, kBudgetSkt, table, kMarksAlways};
  }
  // This record with one field changed.
  template <class T>
  constexpr PartitionLayout With(T PartitionLayout::*field, T value) const {
    PartitionLayout l = *this;
    l.*field = value;
    return l;
  }
  constexpr PartitionLayout Named(const PartitionNaming& n) const { return With(&PartitionLayout::naming, n); }
  constexpr PartitionLayout DutBudget() const { return With(&PartitionLayout::budget, kBudgetDut); }
  // The QMP selection without the tail behind the last partition and without commits.
  constexpr PartitionLayout NoTailNoCommit() const {
    return With(&PartitionLayout::tail_of_last, false).With(&PartitionLayout::commit, false);
  }
  // The Generic selection: only the data runs, checked then; nothing checked while reading.
  constexpr PartitionLayout OnlyDataRuns() const {
    return NoTailNoCommit().With(&PartitionLayout::check_used, false).With(&PartitionLayout::selection, kOnlyDataRuns);
  }
  constexpr PartitionLayout MarksHanded(MarksHandedOut when) const { return With(&PartitionLayout::handed_out, when); }
  constexpr PartitionLayout AssertLines(uint16_t end_line, uint16_t start_line) const {
    return With(&PartitionLayout::line_end_assert, end_line).With(&PartitionLayout::line_start_assert, start_line);
  }
  constexpr PartitionLayout EndAtDeviceToMapping() const {
    return With(&PartitionLayout::end_at_device_to_mapping, true);
  }
  constexpr PartitionLayout MapAllocText(const char* text) const {
    return With(&PartitionLayout::map_alloc_text, text);
  }
  constexpr PartitionLayout Ascending() const { return With(&PartitionLayout::ascending, true); }

  static constexpr PartitionNaming kQmp{"QMP Partition ", 1, 16};
};

// The family's mark tables; their errors at the lines the host receives.
namespace partition_marks {
constexpr uint16_t kLineMarkTable = 269;
constexpr uint16_t kLineDataWidth = 285;
constexpr uint16_t kLineMarkerOffset = 303;

// The short fixed table: 9 entries, 0 and 5 marked, the end code at 6; entries 7 and 8 are never read. Taken
// from the host before the width is checked.
constexpr MarkTableLayout kShortTable = MarkTableLayout::Entries(9)
                                            .EndAt(6, 6)
                                            .Marks(MarkTableLayout::kByte, {0, 5})
                                            .Marks(MarkTableLayout::kWord, {0, 5})
                                            .TakeBeforeWidthCheck()
                                            .Lines(kLineDataWidth, 0, kLineMarkTable);

// The QMP marks on a table of `entries` codes (0: one per spare byte, at least 7), taken before the width is
// checked: entry 0, entry 5 on a 512-byte main area, and, with "Special BB Mark Valid" set, the "Bad Block
// Marker Offset" entry, "Bad Block Mark Masks" 1 or 2 comparing the low or high byte of every marked word on a
// 16-bit device.
constexpr MarkTableLayout QmpMarks(uint32_t entries) {
  return (entries != 0 ? MarkTableLayout::Entries(entries) : MarkTableLayout::PerSpareByte(7))
      .Marks(MarkTableLayout::kByte, {0})
      .Marks(MarkTableLayout::kWord, {0})
      .SmallPageMarks(MarkTableLayout::kByte, {5})
      .SmallPageMarks(MarkTableLayout::kWord, {5})
      .TakeBeforeWidthCheck()
      .Gate({"Special BB Mark Valid"})
      .Offset({"Bad Block Marker Offset", BadBlockMgr::kParamOptional, 0, BadBlockMgr::kRangeTableEntries,
               kLineMarkerOffset})
      .Masks({"Bad Block Mark Masks"})
      .Lines(kLineDataWidth, 0, kLineMarkTable);
}
// The i.MX table schemes' mark table: 64 entries, byte 0 on large pages and 5 on small ones (word 0, and 5 on small
// pages), the gate, offset and masks of the family; each scheme raises at lines of its own.
constexpr MarkTableLayout ImxMarkTable(uint16_t line_width, uint16_t line_table, uint16_t line_offset) {
  return MarkTableLayout::Entries(64)
      .LargePageMarks(MarkTableLayout::kByte, {0})
      .SmallPageMarks(MarkTableLayout::kByte, {5})
      .Marks(MarkTableLayout::kWord, {0})
      .SmallPageMarks(MarkTableLayout::kWord, {5})
      .Gate({"Special BB Mark Valid"})
      .Offset({"Bad Block Marker Offset", BadBlockMgr::kParamOptional, 0, BadBlockMgr::kRangeTableEntries,
               line_offset})
      .Masks({"Bad Block Mark Masks"})
      .Lines(line_width, 0, line_table);
}
}  // namespace partition_marks

class PartitionCore : public BBMgr_Qualcomm {
 public:
  using Layout = PartitionLayout;
  static constexpr PartitionNaming kQmpNaming = PartitionLayout::kQmp;
  static constexpr PartitionNaming kImpNaming{"IMP Partition ", 1, 16};

  using BBMgr_Qualcomm::BBMgr_Qualcomm;
  ~PartitionCore() override;

  void Initialize() override;
  // phys[d] = map[d][log]; BlockMap::kUnmapped where nothing is mapped.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  // The base list checks; when they pass, MapBlocks. True when the host asked to stop.
  bool BadBlocksReadNotify() override;
  bool HasSpecialBBmark() override;
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark.Table(); }

  bool IsPartitionUsed(uint32_t i) const { return m_parts.Used(i); }
  const QmpPartitionSet& Partitions() const { return m_parts; }
  const BlockMap& Map() const { return m_block_map; }
  uint32_t PartBadCount(unsigned dut, uint32_t i) const { return m_part_bad_cnt[dut][i]; }
  uint32_t PartGap(uint32_t i) const { return m_part_gap[i]; }
  uint32_t SpecialBBmarkEntries() const { return m_special_bbmark.Entries(); }
  // The socket's bad blocks in the frame as the last mapping saw them, ascending (null without a frame).
  const uint32_t* FrameList(unsigned dut) const { return m_frame_list[dut]; }
  uint32_t FrameListed(unsigned dut) const { return m_frame_listed[dut]; }

 protected:
  // Image block offset + x holds device block x (0 for most schemes).
  void SetDataOffsetBlocks(uint32_t blocks) { m_data_offset_blocks = blocks; }

  // Hooks, each a no-op unless a scheme gives it.
  // Initialize, once the partition set is read and checked, before the selection.
  virtual void PartitionSetRead() {}
  // The frame the partitions are counted in, when it is not the device's block numbers: FrameOf turns a device
  // block into the frame, DeviceOf a frame block into a device block (BlockMap::kUnmapped when it has none).
  // With a frame, each socket's bad blocks are turned into the frame and sorted before the mapping counts and
  // skips them there, and every mapped frame block is stored as its device block.
  virtual bool HasFrame() const { return false; }
  virtual uint32_t FrameOf(uint32_t device) const { return device; }
  virtual uint32_t DeviceOf(uint32_t frame) const { return frame; }
  // MapBlocks, per socket and used partition: true when the scheme mapped the partition itself (the core then
  // neither counts nor maps it).
  virtual bool MapPartitionItself(unsigned dut, uint32_t i) { return false; }
  // MapBlocks, after a used partition's budget check on a socket: the scheme's own checks, failing the socket
  // through FailSocket; true when the host answered 0 to a report (the scan ends there).
  virtual bool CheckPartitionOnSocket(unsigned dut, uint32_t i) { return false; }
  // MapBlocks, per socket and used partition, once its checks and assertions passed: true when the scheme stored
  // the partition's range itself (the core's walk from Start then does not run).
  virtual bool MapRangeItself(unsigned dut, uint32_t i) { return false; }
  // Page data for logical block blk: the sockets on which it is unmapped get none (per-socket mode then).
  void DropUnmappedSockets(uint32_t blk, DATA_MODE_E& mode, uint8_t** data) const;
  // 553 for a used partition starting below the data end of the used partition before it (a wrapped gap).
  void RefuseWrappedGaps(const PartitionNaming& naming);

  // Reads Start, End and Length of every partition in order (mandatory parameters), sets Span, refuses an End
  // other than -1 at or beyond the device (553). check_used: each used partition is also checked as it is read.
  // Ends with RefuseOverlaps.
  void ReadPartitionSet(const PartitionNaming& naming, bool check_used);
  // How a partition's parameters are read: the line of a missing one (Start at line, End and Length at line +
  // step and line + 2 x step) and the unit of their values (1: blocks; the pages per block: pages, Length
  // rounded up to whole blocks).
  struct EntryReading {
    uint16_t line;
    uint16_t step;
    uint32_t unit;
  };
  // Start, End and Length of partition i (mandatory parameters, in the record's file) and its Span, nothing
  // checked: for a scheme that checks in an order of its own.
  void ReadPartitionEntry(const PartitionNaming& naming, uint32_t i, const EntryReading& how);
  void ReadPartitionEntry(const PartitionNaming& naming, uint32_t i);
  // The mandatory parameter <prefix><number of partition i><what>; missing: 553 "Missing parameter: <name>" at
  // line, in the record's file.
  uint32_t PartitionParam(const PartitionNaming& naming, uint32_t i, const char* what, uint16_t line) const;
  // Block b (in the frame, with one) is listed bad on socket d.
  bool BadOnSocket(unsigned d, uint64_t b) const;
  // The file of the errors raised while following the layout record: its scheme's.
  const char* RecordFile() const { return m_layout->scheme->file; }
  [[noreturn]] void RaiseRecord(uint32_t code, uint16_t line, const char* msg) const;
  // 553 for a used partition whose range leaves the device (End -1 is left to MapBlocks' assertion), starts below
  // 0, holds more data than blocks or has data beyond the device.
  void CheckUsedPartition(uint32_t i);
  // 553 naming both partitions when the device ranges of two used partitions share a block.
  void RefuseOverlaps(const PartitionNaming& naming);
  void SelectOutsideDataRuns(bool tail_of_last, bool commit);
  void SelectOnlyDataRuns();
  // The four maps, taken from the host once (553 when refused); with a frame also the frame lists.
  void AllocateBlockMap();
  // Per socket: count bad blocks per partition, report a socket over budget (once, whatever the number of its
  // partitions over budget), map each partition's range onto its good blocks from Start. True when the host
  // answered 0 to a report (the scan ends there).
  bool MapBlocks();

  const PartitionLayout* m_layout = nullptr;
  QmpPartitionSet m_parts;
  uint32_t m_part_bad_cnt[kSockets][QmpPartitionSet::kCapacity] = {};
  MarkTable m_special_bbmark;
  uint32_t m_part_gap[QmpPartitionSet::kCapacity] = {};
  BlockMap m_block_map;
  uint32_t* m_frame_list[kSockets] = {nullptr, nullptr, nullptr, nullptr};  // host memory, with a frame
  uint32_t m_frame_listed[kSockets] = {0, 0, 0, 0};

 private:
  uint32_t DataEnd(uint32_t i) const;      // Start + Length, capped at the device
  uint32_t PrevDataEnd(uint32_t i) const;  // DataEnd of the nearest used partition below i; 0 when none
  bool IsDataBlock(uint32_t b) const;
  uint32_t DeselectRun(uint32_t lo, uint32_t hi);  // [lo, hi) highest first, data blocks kept; the count
  bool MapSocket(unsigned d);
  // The socket's listed blocks with first <= block <= last (in the frame, with one).
  uint32_t BadOnSocketIn(unsigned d, uint32_t first, uint32_t last) const;
  bool EndReachesMapping(uint32_t end) const;  // the layout lets End = m_dev_blocks through to the mapping
  void AllocateFrameLists();         // with a frame: the per-socket frame lists, once
  uint32_t FrameListOf(unsigned d);  // fills m_frame_list[d]; the count

  uint32_t m_data_offset_blocks = 0;
};

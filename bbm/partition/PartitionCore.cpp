// The multi-partition core.
#include "bbm/partition/PartitionCore.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
// The lines of the core's errors.
constexpr uint16_t kLineMissingParam = 65;
constexpr uint16_t kLineEndWhileReading = 72;
constexpr uint16_t kLineEndBeyond = 84;
constexpr uint16_t kLineStartBelowZero = 85;
constexpr uint16_t kLineLengthOverSpan = 93;
constexpr uint16_t kLineLengthOverDevice = 101;
constexpr uint16_t kLineOverlap = 125;
constexpr uint16_t kLineStartInvalid = 183;
constexpr uint16_t kLineLengthInvalid = 185;
constexpr uint16_t kLineBlockMap = 198;
constexpr uint16_t kLineNoMap = 209;
constexpr uint16_t kLineFrameList = 203;
constexpr uint16_t kLineWrappedGap = 131;
// An End of -1 read as unsigned. It is exempt from the device-size checks, and the overlap check
// takes it as the device's last block.
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
constexpr size_t kNameBytes = 64;
constexpr size_t kMsgBytes = 160;
constexpr uint32_t kSmallPageWords = 512;
}  // namespace

// The count is clamped to the capacity, so the loops over Count() stay inside the arrays. The
// whole capacity is reset, not just the new count, so nothing of a larger earlier set survives.
void QmpPartitionSet::Resize(uint32_t count) {
  m_count = count < kCapacity ? count : kCapacity;
  for (uint32_t i = 0; i < kCapacity; ++i) {
    m_part_start[i] = kUnused;
    m_part_end[i] = 0;
    m_part_length[i] = 0;
    m_part_span[i] = 0;
  }
}

// The maps go back to the host first, then the mark table.
PartitionCore::~PartitionCore() {
  m_block_map.Release();
  for (uint32_t*& list : m_frame_list) HostFree(list);
  m_special_bbmark.Release();
}

// The order matters: the partitions are read and checked before the selection, which works from
// their Start and Length. The maps are only allocated here; BadBlocksReadNotify fills them,
// because mapping needs the bad block lists.
void PartitionCore::Initialize() {
  BadBlockMgr::Initialize();
  ReadPartitionSet(m_layout->naming, m_layout->check_used);
  if (m_layout->ascending) RefuseWrappedGaps(m_layout->naming);
  PartitionSetRead();
  if (m_layout->selection == PartitionLayout::kOnlyDataRuns)
    SelectOnlyDataRuns();
  else
    SelectOutsideDataRuns(m_layout->tail_of_last, m_layout->commit);
  AllocateBlockMap();
  if (m_layout->handed_out != PartitionLayout::kMarksNone) m_special_bbmark.Build(m_layout->marks, *this);
}

// Decides whether the marks are reported, not whether they are built: Initialize builds them for
// each setting but kMarksNone. A page of exactly 512 words counts as small.
bool PartitionCore::HasSpecialBBmark() {
  switch (m_layout->handed_out) {
    case PartitionLayout::kMarksSmallPages:
      return m_page_size <= kSmallPageWords;
    case PartitionLayout::kMarksLargePages:
      return m_page_size > kSmallPageWords;
    case PartitionLayout::kMarksNone:
      return false;
    case PartitionLayout::kMarksAlways:
      break;
  }
  return true;
}

void PartitionCore::RaiseRecord(uint32_t code, uint16_t line, const char* msg) const {
  RaiseError(code, line, RecordFile(), msg);
}

// The result lies in phys, one entry per socket, with kUnmapped where the block has no place. The
// return value is 0 in each case.
int PartitionCore::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  m_block_map.Translate(log, phys);
  return 0;
}

// Lets an access go on when the block is mapped on some sockets but not on others, by clearing the
// data pointer of each unmapped socket. With all sockets mapped, mode and pointers stay as they
// were.
void PartitionCore::DropUnmappedSockets(uint32_t blk, DATA_MODE_E& mode, uint8_t** data) const {
  uint32_t phys[kSockets];
  m_block_map.Translate(blk, phys);
  bool any = false;
  for (uint32_t p : phys) any = any || p == BlockMap::kUnmapped;
  if (!any) return;
  // In shared mode the buffer is taken from data[0], so it is copied to the other sockets before
  // the clearing below. If socket 0 is the unmapped one, its pointer would otherwise be lost to
  // the rest.
  if (mode == DATA_MODE_SHARED)
    for (unsigned d = 1; d < kSockets; ++d) data[d] = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned d = 0; d < kSockets; ++d)
    if (phys[d] == BlockMap::kUnmapped) data[d] = nullptr;
}

// A true result from the base ends the step before any map is built.
bool PartitionCore::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return MapBlocks();
}

// ---- The partition set ----

void PartitionCore::ReadPartitionSet(const PartitionNaming& naming, bool check_used) {
  // The per-socket bad counts and the gaps are cleared along with the set, so a second reading
  // does not start from old figures.
  m_parts.Resize(naming.count);
  for (auto& counts : m_part_bad_cnt)
    for (uint32_t& c : counts) c = 0;
  for (uint32_t& gap : m_part_gap) gap = 0;
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    ReadPartitionEntry(naming, i);
    const uint32_t end = m_parts.m_part_end[i];
    // With 1024 blocks, End 1023 passes and 1024 is refused, unless the layout leaves that one
    // value to the mapping. This check also covers unused partitions.
    if (end != kNoEnd && end >= m_dev_blocks && !EndReachesMapping(end))
      RaiseRecord(kErrParam, kLineEndWhileReading, "Partition End Address exceeds device size.");
    if (check_used && m_parts.Used(i)) CheckUsedPartition(i);
  }
  // Overlaps are compared pair by pair, so this has to wait until the last entry is read.
  RefuseOverlaps(naming);
}

uint32_t PartitionCore::PartitionParam(const PartitionNaming& naming, uint32_t i, const char* what,
                                       uint16_t line) const {
  char name[kNameBytes] = "";
  TextAppend(name, sizeof name, "%s%" PRIu32 "%s", naming.prefix, naming.first_number + i, what);
  uint32_t value = 0;
  SFValueGetPrivate(name, &value, line, RecordFile());
  return value;
}

void PartitionCore::ReadPartitionEntry(const PartitionNaming& naming, uint32_t i) {
  ReadPartitionEntry(naming, i, EntryReading{kLineMissingParam, 0, 1});
}

// Start and End are rounded down to whole units and Length up, so a partly filled unit still
// counts as data. With unit 4, Start 8, End 15 and Length 5 become 2, 3 and 2. The three reads
// report error lines how.line, plus one step, plus two steps.
void PartitionCore::ReadPartitionEntry(const PartitionNaming& naming, uint32_t i, const EntryReading& how) {
  // A unit of 0 counts as 1, which avoids a division by zero.
  const uint32_t unit = how.unit != 0 ? how.unit : 1;
  const uint32_t start = PartitionParam(naming, i, " Start", how.line) / unit;
  const uint32_t end = PartitionParam(naming, i, " End", static_cast<uint16_t>(how.line + how.step)) / unit;
  // The sum is formed in 64 bits because adding unit - 1 to a Length near the 32-bit limit would
  // wrap.
  const uint32_t length = static_cast<uint32_t>(
      (uint64_t(PartitionParam(naming, i, " Length", static_cast<uint16_t>(how.line + 2 * how.step))) + unit - 1) /
      unit);
  m_parts.m_part_start[i] = static_cast<int32_t>(start);
  m_parts.m_part_end[i] = end;
  m_parts.m_part_length[i] = length;
  // End is inclusive: Start 10 and End 19 span 10 blocks. The value wraps when End lies below
  // Start - 1, so CheckUsedPartition works out its own signed span.
  m_parts.m_part_span[i] = end - start + 1;
}

bool PartitionCore::EndReachesMapping(uint32_t end) const {
  return m_layout->end_at_device_to_mapping && end == m_dev_blocks;
}

// End -1 on a used partition passes here: the mapping raises 32 "assert failed: endPart<m_dev_blocks".
void PartitionCore::CheckUsedPartition(uint32_t i) {
  const int64_t start = m_parts.m_part_start[i];
  const uint32_t end = m_parts.m_part_end[i];
  const uint32_t length = m_parts.m_part_length[i];
  if (end != kNoEnd && end >= m_dev_blocks && !EndReachesMapping(end))
    RaiseRecord(kErrParam, kLineEndBeyond, "Partition End Address exceeds device size.");
  if (start < 0) RaiseRecord(kErrParam, kLineStartBelowZero, "Partition Start Address is invalid value.");
  const int64_t span = int64_t(end) - start + 1;  // negative when End lies below Start - 1
  if (int64_t(length) > span) {
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg,
               "Partition Length exceeds partition size (partition %" PRIu32 ": Start %" PRId64 ", End %" PRIu32
               ", Length %" PRIu32 ")",
               i, start, end, length);
    RaiseRecord(kErrParam, kLineLengthOverSpan, msg);
  }
  // The span check alone does not cover this: an End of -1 gives a span of almost 2^32 blocks.
  // With 1024 device blocks, Start 1000 and Length 100 end at 1100 and are refused here.
  if (start + length > int64_t(m_dev_blocks)) {
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg,
               "Partition Length exceeds device size (partition %" PRIu32 ": Start %" PRId64 ", Length %" PRIu32
               ", device blocks %" PRIu32 ")",
               i, start, length, m_dev_blocks);
    RaiseRecord(kErrParam, kLineLengthOverDevice, msg);
  }
}

// Two used partitions whose device ranges Start..End share a block would map two logical blocks onto one device
// block; unordered ranges that do not share one are fine. An End of -1 counts up to the device's last block.
void PartitionCore::RefuseOverlaps(const PartitionNaming& naming) {
  const auto range = [&](uint32_t i, int64_t* lo, int64_t* hi) {
    *lo = m_parts.m_part_start[i];
    *hi = m_parts.m_part_end[i] == kNoEnd ? int64_t(m_dev_blocks) - 1 : int64_t(m_parts.m_part_end[i]);
    return m_parts.Used(i) && *lo >= 0 && *lo <= *hi;  // empty and invalid ranges are the other checks' business
  };
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    int64_t lo_i = 0, hi_i = 0;
    if (!range(i, &lo_i, &hi_i)) continue;
    for (uint32_t j = i + 1; j < m_parts.Count(); ++j) {
      int64_t lo_j = 0, hi_j = 0;
      // Both bounds are inclusive, so 0..99 and 100..199 are disjoint, while 0..100 and 100..199
      // share block 100 and are refused.
      if (!range(j, &lo_j, &hi_j) || hi_i < lo_j || hi_j < lo_i) continue;
      char msg[kMsgBytes] = "";
      TextAppend(msg, sizeof msg,
                 "Partitions overlap: %s%" PRIu32 " (blocks %" PRId64 "..%" PRId64 ") and %s%" PRIu32
                 " (blocks %" PRId64 "..%" PRId64 ")",
                 naming.prefix, naming.first_number + i, lo_i, hi_i, naming.prefix, naming.first_number + j, lo_j,
                 hi_j);
      RaiseRecord(kErrParam, kLineOverlap, msg);
    }
  }
}

// The QMP selection counts each gap from the previous partition's data end up to the next Start; a partition
// starting below that end would make the count wrap.
void PartitionCore::RefuseWrappedGaps(const PartitionNaming& naming) {
  // Count() is no valid index and stands for "no used partition seen yet".
  uint32_t prev = m_parts.Count();
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    if (!m_parts.Used(i)) continue;
    if (prev != m_parts.Count() &&
        int64_t(m_parts.m_part_start[i]) < int64_t(m_parts.m_part_start[prev]) + m_parts.m_part_length[prev]) {
      char msg[kMsgBytes] = "";
      TextAppend(msg, sizeof msg,
                 "Partitions out of order: %s%" PRIu32 " starts at block %" PRId32 ", before the data of %s%" PRIu32
                 " ends (block %" PRId64 ")",
                 naming.prefix, naming.first_number + i, m_parts.m_part_start[i], naming.prefix,
                 naming.first_number + prev, int64_t(m_parts.m_part_start[prev]) + m_parts.m_part_length[prev]);
      RaiseRecord(kErrParam, kLineWrappedGap, msg);
    }
    // Reached for used partitions only, so each one is compared with the nearest used one before
    // it, across unused slots.
    prev = i;
  }
}

// ---- Block selection ----

uint32_t PartitionCore::DataEnd(uint32_t i) const {
  // The end is exclusive, formed in 64 bits and clamped to 0..m_dev_blocks, so callers can use it
  // as a loop bound.
  const int64_t end = int64_t(m_parts.m_part_start[i]) + m_parts.m_part_length[i];
  return end < 0 ? 0 : end > m_dev_blocks ? m_dev_blocks : static_cast<uint32_t>(end);
}

// With no used partition before i the result is 0, so the first gap starts at the device's first
// block.
uint32_t PartitionCore::PrevDataEnd(uint32_t i) const {
  while (i-- > 0)
    if (m_parts.Used(i)) return DataEnd(i);
  return 0;
}

// Tests against Start plus Length, not End: the spare blocks between the data and End do not count
// as data.
bool PartitionCore::IsDataBlock(uint32_t b) const {
  for (uint32_t j = 0; j < m_parts.Count(); ++j)
    if (m_parts.Used(j) && int64_t(b) >= m_parts.m_part_start[j] && b < DataEnd(j)) return true;
  return false;
}

// Works on lo up to but not including hi and returns how many blocks it took out. An empty or
// reversed range gives 0.
uint32_t PartitionCore::DeselectRun(uint32_t lo, uint32_t hi) {
  if (hi > m_dev_blocks) hi = m_dev_blocks;
  uint32_t n = 0;
  // b stays one above the block in hand, so the unsigned counter can reach block 0 without
  // wrapping.
  for (uint32_t b = hi; b > lo; --b) {
    if (IsDataBlock(b - 1)) continue;  // only where partitions overlap or are out of order
    m_flashapi_p->SectorSelectSet(kSelectProgram, b - 1, 0);
    ++n;
  }
  return n;
}

// Goes from the last partition to the first. With 100 blocks, data at 0..9 and 20..49 and
// tail_of_last set, the second partition takes out 99..50 and then 19..10, recording a gap of 10;
// the first starts at 0 and records 0.
void PartitionCore::SelectOutsideDataRuns(bool tail_of_last, bool commit) {
  const uint32_t n = m_parts.Count();
  for (uint32_t i = n; i-- > 0;) {
    uint32_t gap = 0;
    if (!m_parts.Used(i)) {
      // An unused slot right after a used one records the run from that partition's data end to
      // the device's end. Data blocks of later partitions in that run are left selected by
      // DeselectRun.
      if (i >= 1 && m_parts.Used(i - 1)) gap = DeselectRun(DataEnd(i - 1), m_dev_blocks);
    } else {
      // This tail is not counted in m_part_gap, which keeps the gap before the partition.
      if (tail_of_last && i == n - 1 && DataEnd(i) != m_dev_blocks) DeselectRun(DataEnd(i), m_dev_blocks);
      const int32_t start = m_parts.m_part_start[i];
      gap = start > 0 ? DeselectRun(PrevDataEnd(i), static_cast<uint32_t>(start)) : 0;
    }
    m_part_gap[i] = gap;
    if (commit) m_flashapi_p->SectorSelectCommit();
  }
}

// The reverse approach: all blocks are taken out first, then each used partition's data run is put
// back, so spare blocks and gaps stay out.
void PartitionCore::SelectOnlyDataRuns() {
  for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    if (!m_parts.Used(i)) continue;
    const int64_t start = m_parts.m_part_start[i];
    const int64_t data_end = start + m_parts.m_part_length[i];
    if (start < 0 || start > m_dev_blocks)
      RaiseRecord(kErrParam, kLineStartInvalid, "Partition Start Address is invalid value.");
    if (data_end < 0 || data_end > m_dev_blocks)
      RaiseRecord(kErrParam, kLineLengthInvalid, "Partition Length is invalid value.");
    // Called here whatever check_used says, so a partition's End and Length are checked before its
    // blocks are selected.
    CheckUsedPartition(i);
    for (int64_t b = start; b < data_end; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, static_cast<uint32_t>(b), 1);
  }
}

// ---- Maps ----

void PartitionCore::AllocateBlockMap() {
  if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks)) {
    if (m_layout->map_alloc_text != nullptr) RaiseRecord(kErrParam, kLineBlockMap, m_layout->map_alloc_text);
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg, "No enough memory for the block map (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
    RaiseRecord(kErrParam, kLineBlockMap, msg);
  }
  AllocateFrameLists();
}

// With a frame, each socket's list turned into the frame, in host memory: BadBlkCapacity entries per socket.
void PartitionCore::AllocateFrameLists() {
  if (!HasFrame()) return;
  // A list that already exists is kept, so a repeated call allocates nothing twice.
  for (uint32_t*& list : m_frame_list)
    if (list == nullptr) list = HostAllocOf<uint32_t>(BadBlkCapacity(), "the bad block lists in the partition frame",
                                                     kLineFrameList);
}

uint32_t PartitionCore::FrameListOf(unsigned d) {
  uint32_t* out = m_frame_list[d];
  const uint32_t n = out != nullptr ? BadBlkEntries(d) : 0;
  for (uint32_t k = 0; k < n; ++k) out[k] = FrameOf(BadBlkEntry(d, k).block);
  // Turning blocks into the frame can change their order, and the lookups in BadOnSocket and
  // BadOnSocketIn are binary searches that need a sorted list.
  std::sort(out, out + n);
  m_frame_listed[d] = n;
  return n;
}

// Stops at the first socket that returns true; the sockets after it are not mapped in this call.
bool PartitionCore::MapBlocks() {
  for (unsigned d = 0; d < kSockets; ++d)
    if (MapSocket(d)) return true;
  return false;
}

bool PartitionCore::BadOnSocket(unsigned d, uint64_t b) const {
  // Ends the mapping's walk over bad blocks at the top of the 32-bit range, and keeps the casts
  // below from cutting off high bits.
  if (b >= kNoBlock) return false;
  if (!HasFrame()) return Listed(d, static_cast<uint32_t>(b));
  const uint32_t* list = m_frame_list[d];
  return list != nullptr && std::binary_search(list, list + m_frame_listed[d], static_cast<uint32_t>(b));
}

// Counts with last included. For a frame list of 5, 9 and 12, the range 5..9 gives 2.
uint32_t PartitionCore::BadOnSocketIn(unsigned d, uint32_t first, uint32_t last) const {
  if (last < first) return 0;
  // The last block is asked for separately, so last + 1 is never formed; it would wrap for an End
  // of -1.
  if (!HasFrame()) return ListedIn(d, first, last) + (Listed(d, last) ? 1 : 0);
  const uint32_t* list = m_frame_list[d];
  if (list == nullptr) return 0;
  const uint32_t* end = list + m_frame_listed[d];
  return static_cast<uint32_t>(std::upper_bound(list, end, last) - std::lower_bound(list, end, first));
}

// Rebuilds one socket's map from nothing. True tells the caller to stop; false means the walk over
// the partitions was completed.
bool PartitionCore::MapSocket(unsigned d) {
  uint32_t* map = m_block_map[d];
  if (map == nullptr) RaiseRecord(kErrAssert, kLineNoMap, "assert failed: m_block_map[dut]!=NULL");
  m_block_map.Clear(d);
  for (uint32_t& c : m_part_bad_cnt[d]) c = 0;
  const bool frame = HasFrame();
  if (frame) FrameListOf(d);

  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    if (!m_parts.Used(i)) continue;
    // A true result here skips all the rest for this partition, including the bad count and the
    // budget check. MapRangeItself further down replaces just the block loop.
    if (MapPartitionItself(d, i)) continue;
    const int32_t start = m_parts.m_part_start[i];
    const uint32_t end = m_parts.m_part_end[i];
    const uint32_t bad = start >= 0 ? BadOnSocketIn(d, static_cast<uint32_t>(start), end) : 0;
    m_part_bad_cnt[d][i] = bad;
    // The spare blocks are span minus Length: a span of 100 with Length 95 bears 5 bad blocks, and
    // a sixth puts it over budget. Within budget, the data blocks still land at or before End.
    if (bad > m_parts.m_part_span[i] - m_parts.m_part_length[i]) {
      char msg[kMsgBytes] = "";
      const int part = static_cast<int>(i), socket = static_cast<int>(SocketNumChange(d + 1));
      if (m_layout->budget == PartitionLayout::kBudgetSkt)
        TextAppend(msg, sizeof msg, "Not enough blocks in partition %d on SKT %d \n", part, socket);
      else
        TextAppend(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", part, socket);
      // The line goes out for every partition over budget; the socket is failed once.
      m_flashapi_p->EvtLogPost(msg);
      if (FailSocket(d, nullptr)) return true;
    }
    if (CheckPartitionOnSocket(d, i)) return true;
    if (end >= m_dev_blocks)
      ExcErrorMsg(kErrAssert, m_layout->line_end_assert, RecordFile(), "assert failed: endPart<m_dev_blocks");
    if (start < 0) ExcErrorMsg(kErrAssert, m_layout->line_start_assert, RecordFile(), "assert failed: logBlock>=0");
    if (MapRangeItself(d, i)) continue;

    // Logical Start + offset .. End + offset onto the good blocks from Start.
    uint64_t p = static_cast<uint32_t>(start);
    // The data offset moves the logical side alone; the physical walk still begins at Start. With
    // Start 0, End 9, no offset and block 3 bad, logical 2 goes to 2, logical 3 to 4 and logical 8
    // to 9.
    for (uint64_t log = uint64_t(start) + m_data_offset_blocks; log <= uint64_t(end) + m_data_offset_blocks; ++log) {
      while (BadOnSocket(d, p)) ++p;
      // Logical blocks beyond the device are not stored, as the map has one entry per device
      // block. With a frame, p is a frame position and is turned back into a device block first.
      if (log < m_dev_blocks)
        map[log] = p > 0xFFFFFFFEu ? BlockMap::kUnmapped : frame ? DeviceOf(static_cast<uint32_t>(p)) : uint32_t(p);
      ++p;
    }
  }
  return false;
}

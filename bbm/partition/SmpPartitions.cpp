// The skip-with-partition layouts.
#include "bbm/partition/SmpPartitions.h"

#include <cinttypes>

namespace {
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
}  // namespace

void SmpPartitionCore::Initialize() {
  BadBlockMgr::Initialize();
  BeforePartitionSet();
  ReadSmpPartitionSet();
  SelectBlocks();
  m_flashapi_p->SectorSelectCommit();
  AllocateBlockMap();
  if (Smp().marks_handed) m_special_bbmark.Build(Smp().marks, *this);
}

void SmpPartitionCore::ReadSmpPartitionSet() {
  const SmpLayout& l = Smp();
  uint32_t count = 0;
  SFValueGetPrivate("SMP Partition Number", &count, l.lines.count_missing, RecordFile());
  if (count > l.capacity) {
    char msg[96] = "";
    TextAppend(msg, sizeof msg, "Invalid setting for \"SMP Partition Number\" (%" PRIu32 ", at most %" PRIu32 ")",
               count, l.capacity);
    RaiseRecord(kErrParam, l.lines.too_many, msg);
  }
  if (m_pages_per_blk == 0) RaiseRecord(kErrParam, l.lines.too_many, "No pages per block");
  m_parts.Resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    ReadPartitionEntry(l.naming, i, EntryReading{l.lines.start_missing, 1, m_pages_per_blk});
    const uint32_t end = m_parts.m_part_end[i];
    if (end != kNoEnd && end > m_dev_blocks)
      RaiseRecord(kErrParam, l.lines.end_beyond, "Partition End Address exceeds device size.");
    // An end on the device's block count passes here: the mapping raises its assertion.
    if (end < m_dev_blocks && m_parts.Used(i)) CheckUsedPartition(i);
  }
  RefuseOverlaps(l.naming);
}

void SmpPartitionCore::DeselectReserves(uint32_t first) {
  for (uint32_t i = m_parts.Count(); i-- > first;) {
    const int64_t lo = int64_t(m_parts.m_part_start[i]) + m_parts.m_part_length[i];
    int64_t hi = m_parts.m_part_end[i];
    if (hi >= int64_t(m_dev_blocks)) hi = int64_t(m_dev_blocks) - 1;
    for (int64_t b = hi; b >= lo && b >= 0; --b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, static_cast<uint32_t>(b), 0);
  }
}

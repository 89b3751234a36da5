// The skip-with-partition layouts.
#include "bbm/partition/SmpPartitions.h"

#include <cinttypes>

namespace {
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
constexpr size_t kNameBytes = 64;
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
  SFValueGetPrivate("SMP Partition Number", &count, l.lines.count_missing, l.raises_as);
  if (count > l.capacity) {
    char msg[96] = "";
    TextAppend(msg, sizeof msg, "Invalid setting for \"SMP Partition Number\" (%" PRIu32 ", at most %" PRIu32 ")",
               count, l.capacity);
    RaiseError(kErrParam, l.lines.too_many, l.raises_as, msg);
  }
  if (m_pages_per_blk == 0) RaiseError(kErrParam, l.lines.too_many, l.raises_as, "No pages per block");
  m_parts.Resize(count);
  static const char* const kWhat[3] = {" Start", " End", " Length"};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value[3] = {0, 0, 0};
    for (unsigned w = 0; w < 3; ++w) {
      char name[kNameBytes] = "";
      TextAppend(name, sizeof name, "%s%" PRIu32 "%s", l.naming.prefix, l.naming.first_number + i, kWhat[w]);
      SFValueGetPrivate(name, &value[w], static_cast<uint16_t>(l.lines.start_missing + w), l.raises_as);
    }
    const uint32_t start = value[0] / m_pages_per_blk;
    const uint32_t end = value[1] / m_pages_per_blk;
    const uint32_t length = static_cast<uint32_t>((uint64_t(value[2]) + m_pages_per_blk - 1) / m_pages_per_blk);
    m_parts.m_part_start[i] = static_cast<int32_t>(start);
    m_parts.m_part_end[i] = end;
    m_parts.m_part_length[i] = length;
    m_parts.m_part_span[i] = end - start + 1;
    if (end != kNoEnd && end > m_dev_blocks)
      RaiseError(kErrParam, l.lines.end_beyond, l.raises_as, "Partition End Address exceeds device size.");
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

// The multi-partition core.
#include "bbm/partition/PartitionCore.h"

#include <cinttypes>
#include <cstdio>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint32_t kSelectProg = 1;
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
constexpr size_t kNameBytes = 64;
constexpr size_t kMsgBytes = 160;
}  // namespace

void QmpPartitionSet::Resize(uint32_t count) {
  m_part_start.assign(count, kUnused);
  m_part_end.assign(count, 0);
  m_part_length.assign(count, 0);
  m_part_span.assign(count, 0);
}

QmpPartitionCore::QmpPartitionCore(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                   uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size, FlashProgAPI* api,
                                   uint8_t data_width, uint32_t die_avail_start, uint32_t die_data_start,
                                   uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
                                   uint32_t bbmark_offset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                     die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset),
      m_special_bbmark(nullptr),
      m_special_bbmark_entries(0),
      m_part_file("BBMgr_QualcommMPF"),
      m_budget_text(kBudgetSkt),
      m_data_offset_blocks(0) {}

QmpPartitionCore::~QmpPartitionCore() {
  m_block_map.Release();
  if (m_special_bbmark != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_special_bbmark);
  m_special_bbmark = nullptr;
}

int QmpPartitionCore::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  m_block_map.Translate(log, phys);
  return 0;
}

bool QmpPartitionCore::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return MapBlocks();
}

// ---- The partition set ----

void QmpPartitionCore::ReadPartitionSet(const PartitionNaming& naming, bool check_used) {
  m_parts.Resize(naming.count);
  for (unsigned d = 0; d < kSockets; ++d) m_part_bad_cnt[d].assign(naming.count, 0);
  m_part_gap.assign(naming.count, 0);
  static const char* const kWhat[3] = {" Start", " End", " Length"};
  for (uint32_t i = 0; i < naming.count; ++i) {
    uint32_t value[3] = {0, 0, 0};
    for (unsigned w = 0; w < 3; ++w) {
      char name[kNameBytes] = "";
      TextAppend(name, sizeof name, "%s%" PRIu32 "%s", naming.prefix, naming.first_number + i, kWhat[w]);
      SFValueGetPrivate(name, &value[w], __LINE__, m_part_file);
    }
    m_parts.m_part_start[i] = static_cast<int32_t>(value[0]);
    m_parts.m_part_end[i] = value[1];
    m_parts.m_part_length[i] = value[2];
    m_parts.m_part_span[i] = value[1] - value[0] + 1;
    if (value[1] != kNoEnd && value[1] >= m_dev_blocks)
      RaiseError(kErrParam, __LINE__, m_part_file, "Partition End Address exceeds device size.");
    if (check_used && m_parts.Used(i)) CheckUsedPartition(i);
  }
  RefuseOverlaps(naming);
}

// End -1 on a used partition passes here: the mapping raises 32 "assert failed: endPart<m_dev_blocks".
void QmpPartitionCore::CheckUsedPartition(uint32_t i) {
  const int64_t start = m_parts.m_part_start[i];
  const uint32_t end = m_parts.m_part_end[i];
  const uint32_t length = m_parts.m_part_length[i];
  if (end != kNoEnd && end >= m_dev_blocks)
    RaiseError(kErrParam, __LINE__, m_part_file, "Partition End Address exceeds device size.");
  if (start < 0) RaiseError(kErrParam, __LINE__, m_part_file, "Partition Start Address is invalid value.");
  const int64_t span = int64_t(end) - start + 1;  // negative when End lies below Start - 1
  if (int64_t(length) > span) {
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg,
               "Partition Length exceeds partition size (partition %" PRIu32 ": Start %" PRId64 ", End %" PRIu32
               ", Length %" PRIu32 ")",
               i, start, end, length);
    RaiseError(kErrParam, __LINE__, m_part_file, msg);
  }
  if (start + length > int64_t(m_dev_blocks)) {
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg,
               "Partition Length exceeds device size (partition %" PRIu32 ": Start %" PRId64 ", Length %" PRIu32
               ", device blocks %" PRIu32 ")",
               i, start, length, m_dev_blocks);
    RaiseError(kErrParam, __LINE__, m_part_file, msg);
  }
}

// Two used partitions whose device ranges Start..End share a block would map two logical blocks onto one device
// block; unordered ranges that do not share one are fine. An End of -1 counts up to the device's last block.
void QmpPartitionCore::RefuseOverlaps(const PartitionNaming& naming) {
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
      if (!range(j, &lo_j, &hi_j) || hi_i < lo_j || hi_j < lo_i) continue;
      char msg[kMsgBytes] = "";
      TextAppend(msg, sizeof msg,
                 "Partitions overlap: %s%" PRIu32 " (blocks %" PRId64 "..%" PRId64 ") and %s%" PRIu32
                 " (blocks %" PRId64 "..%" PRId64 ")",
                 naming.prefix, naming.first_number + i, lo_i, hi_i, naming.prefix, naming.first_number + j, lo_j,
                 hi_j);
      RaiseError(kErrParam, __LINE__, m_part_file, msg);
    }
  }
}

// ---- Block selection ----

uint32_t QmpPartitionCore::DataEnd(uint32_t i) const {
  const int64_t end = int64_t(m_parts.m_part_start[i]) + m_parts.m_part_length[i];
  return end < 0 ? 0 : end > m_dev_blocks ? m_dev_blocks : static_cast<uint32_t>(end);
}

uint32_t QmpPartitionCore::PrevDataEnd(uint32_t i) const {
  while (i-- > 0)
    if (m_parts.Used(i)) return DataEnd(i);
  return 0;
}

bool QmpPartitionCore::IsDataBlock(uint32_t b) const {
  for (uint32_t j = 0; j < m_parts.Count(); ++j)
    if (m_parts.Used(j) && int64_t(b) >= m_parts.m_part_start[j] && b < DataEnd(j)) return true;
  return false;
}

uint32_t QmpPartitionCore::DeselectRun(uint32_t lo, uint32_t hi) {
  if (hi > m_dev_blocks) hi = m_dev_blocks;
  uint32_t n = 0;
  for (uint32_t b = hi; b > lo; --b) {
    if (IsDataBlock(b - 1)) continue;  // only where partitions overlap or are out of order
    m_flashapi_p->SectorSelectSet(kSelectProg, b - 1, 0);
    ++n;
  }
  return n;
}

void QmpPartitionCore::SelectOutsideDataRuns(bool tail_of_last, bool commit) {
  const uint32_t n = m_parts.Count();
  for (uint32_t i = n; i-- > 0;) {
    uint32_t gap = 0;
    if (!m_parts.Used(i)) {
      if (i >= 1 && m_parts.Used(i - 1)) gap = DeselectRun(DataEnd(i - 1), m_dev_blocks);
    } else {
      if (tail_of_last && i == n - 1 && DataEnd(i) != m_dev_blocks) DeselectRun(DataEnd(i), m_dev_blocks);
      const int32_t start = m_parts.m_part_start[i];
      gap = start > 0 ? DeselectRun(PrevDataEnd(i), static_cast<uint32_t>(start)) : 0;
    }
    m_part_gap[i] = gap;
    if (commit) m_flashapi_p->SectorSelectCommit();
  }
}

void QmpPartitionCore::SelectOnlyDataRuns() {
  for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProg, b, 0);
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    if (!m_parts.Used(i)) continue;
    const int64_t start = m_parts.m_part_start[i];
    const int64_t data_end = start + m_parts.m_part_length[i];
    if (start < 0 || start > m_dev_blocks)
      RaiseError(kErrParam, __LINE__, m_part_file, "Partition Start Address is invalid value.");
    if (data_end < 0 || data_end > m_dev_blocks)
      RaiseError(kErrParam, __LINE__, m_part_file, "Partition Length is invalid value.");
    CheckUsedPartition(i);
    for (int64_t b = start; b < data_end; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProg, static_cast<uint32_t>(b), 1);
  }
}

// ---- Maps ----

void QmpPartitionCore::AllocateBlockMap() {
  if (m_block_map.Allocate(m_flashapi_p, m_dev_blocks)) return;
  char msg[kMsgBytes] = "";
  TextAppend(msg, sizeof msg, "No enough memory for the block map (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
  RaiseError(kErrParam, __LINE__, m_part_file, msg);
}

bool QmpPartitionCore::MapBlocks() {
  for (unsigned d = 0; d < kSockets; ++d)
    if (MapSocket(d)) return true;
  return false;
}

bool QmpPartitionCore::MapSocket(unsigned d) {
  uint32_t* map = m_block_map[d];
  if (map == nullptr) RaiseError(kErrAssert, __LINE__, m_part_file, "assert failed: m_block_map[dut]!=NULL");
  m_block_map.Clear(d);
  for (uint32_t& c : m_part_bad_cnt[d]) c = 0;
  const BadBlkTable* list = BadBlkList(d);
  const uint32_t listed = list == nullptr ? 0 : BadBlkListed(d) < BadBlkCapacity() ? BadBlkListed(d) : BadBlkCapacity();

  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    if (!m_parts.Used(i)) continue;
    const int32_t start = m_parts.m_part_start[i];
    const uint32_t end = m_parts.m_part_end[i];
    uint32_t first = 0;  // the first list entry not below Start
    uint32_t bad = 0;
    for (uint32_t k = 0; k < listed; ++k) {
      const uint32_t b = list[k].block;
      if (start >= 0 && b < static_cast<uint32_t>(start)) first = k + 1;
      if (start >= 0 && b >= static_cast<uint32_t>(start) && b <= end) ++bad;
    }
    m_part_bad_cnt[d][i] = bad;
    if (bad > m_parts.m_part_span[i] - m_parts.m_part_length[i]) {
      char msg[kMsgBytes] = "";
      const int part = static_cast<int>(i), socket = static_cast<int>(SocketNumChange(d + 1));
      if (m_budget_text == kBudgetSkt)
        TextAppend(msg, sizeof msg, "Not enough blocks in partition %d on SKT %d \n", part, socket);
      else
        TextAppend(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", part, socket);
      m_flashapi_p->EvtLogPost(msg);
      if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) return true;
    }
    if (end >= m_dev_blocks) ExcErrorMsg(kErrAssert, __LINE__, m_part_file, "assert failed: endPart<m_dev_blocks");
    if (start < 0) ExcErrorMsg(kErrAssert, __LINE__, m_part_file, "assert failed: logBlock>=0");

    // Logical Start + offset .. End + offset onto the good blocks from Start; the list is ascending.
    uint64_t p = static_cast<uint32_t>(start);
    uint32_t pos = first;
    for (uint64_t log = uint64_t(start) + m_data_offset_blocks; log <= uint64_t(end) + m_data_offset_blocks; ++log) {
      for (;;) {
        while (pos < listed && list[pos].block < p) ++pos;
        if (pos < listed && list[pos].block == p) {
          ++p;
          ++pos;
          continue;
        }
        break;
      }
      if (log < m_dev_blocks) map[log] = p > 0xFFFFFFFEu ? BlockMap::kUnmapped : static_cast<uint32_t>(p);
      ++p;
    }
  }
  return false;
}

// ---- The special mark table ----

bool QmpPartitionCore::NewMarkTable(uint32_t entries, uint32_t end_index) {
  if (m_special_bbmark != nullptr) return false;
  void* block = m_flashapi_p != nullptr ? m_flashapi_p->MemAlloc(entries * 2u) : nullptr;
  if (block == nullptr) {
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg, "No enough memory for the special bad block mark table (%" PRIu32 " bytes)",
               entries * 2u);
    RaiseError(kErrParam, __LINE__, m_part_file, msg);
  }
  m_special_bbmark = static_cast<uint16_t*>(block);
  m_special_bbmark_entries = entries;
  for (uint32_t k = 0; k < entries; ++k) m_special_bbmark[k] = BBMARK_CMP_NONE;
  if (end_index < entries) m_special_bbmark[end_index] = BBMARK_CMP_END;
  return true;
}

uint16_t QmpPartitionCore::AndMarkCode() const {
  if (m_dev_word_size == 1) return BBMARK_CMP_AND_LOW;
  if (m_dev_word_size == 2) return BBMARK_CMP_AND_WORD;
  RaiseWidth();
}

void QmpPartitionCore::RaiseWidth() const {
  RaiseError(kErrParam, __LINE__, m_part_file, "device data width specified niether 16 nor 8!?");
}

void QmpPartitionCore::SetQmpMarks() {
  uint32_t valid = 0, offset = 0, masks = 0;
  m_flashapi_p->ParamGet("Special BB Mark Valid", &valid);
  m_flashapi_p->ParamGet("Bad Block Marker Offset", &offset);
  m_flashapi_p->ParamGet("Bad Block Mark Masks", &masks);
  uint16_t* t = m_special_bbmark;
  const uint32_t n = m_special_bbmark_entries;
  if (m_dev_word_size != 1 && m_dev_word_size != 2) RaiseWidth();
  // The offset entry must lie before the end code.
  if (valid != 0 && offset + 1 >= n) {
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg,
               "Invalid setting for \"Bad Block Marker Offset\": %" PRIu32 " (the mark table has %" PRIu32
               " entries)",
               offset, n > 0 ? n - 1 : 0);
    RaiseError(kErrParam, __LINE__, m_part_file, msg);
  }
  const bool small = m_dev_word_size == 1 ? m_page_size == 512 : m_page_size == 256;
  const uint16_t code = AndMarkCode();
  t[0] = code;
  if (small && n > 6) t[5] = code;
  if (valid == 0) return;
  t[offset] = code;
  if (m_dev_word_size != 2 || (masks != 1 && masks != 2)) return;
  const uint16_t half = masks == 1 ? BBMARK_CMP_AND_LOW : BBMARK_CMP_AND_HIGH;
  t[offset] = half;
  t[0] = half;
  if (small && n > 6) t[5] = half;
}

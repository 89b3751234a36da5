// The i.MX partition schemes' shared steps and the bad-block table scan.
#include "bbm/partition/ImxBbtScan.h"

#include <cstring>

#include "bbm/SchemeDriver.h"
#include "framework/LM_Phapi.h"

ImxBbtScan::~ImxBbtScan() {
  for (uint8_t*& page : m_page) HostFree(page);
  HostFree(m_shared);
}

void ImxBbtScan::AllocateMergedTable(const char* what, uint16_t line) {
  if (m_shared == nullptr) m_shared = HostAllocOf<uint8_t>(m_dev_blocks, what, line);
}

// ---- Partitions, selection, translation ----

void ImxBbtScan::ReadPartitions() {
  const ImxRules& r = Rules();
  m_parts.Resize(kQmpNaming.count);
  constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < m_parts.Count(); ++i) {
    ReadPartitionEntry(kQmpNaming, i);
    const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
    const uint32_t end = m_parts.m_part_end[i];
    if (end > m_dev_blocks && end != kNoEnd) Raise(kErrParam, r.line_end_beyond, "Partition End Address exceeds device size.");
    if (end < start) Raise(kErrParam, r.line_start_above_end, "Partition Start address exceeds end address.");
    if (i >= 1 && m_parts.m_part_end[i - 1] >= start && m_parts.m_part_start[i] != QmpPartitionSet::kUnused)
      Raise(kErrParam, r.line_overlap, "Partition overlap.");
  }
  if (!r.count_kept_when_none) m_num_partitions = 0;
  for (uint32_t i = 0; i < m_parts.Count(); ++i)
    if (m_parts.Used(i)) m_num_partitions = i + 1;
  if (m_num_partitions == 0) return;
  // The table partition keeps its blocks in place and holds logical N - 1: its End must be a device block.
  if (CarriesTable() && m_parts.m_part_end[m_num_partitions - 1] >= m_dev_blocks)
    Raise(kErrParam, r.line_table_end, "Partition End Address exceeds device size.");
  for (uint32_t i = 0; i < m_num_partitions; ++i)
    if (Counted(i)) CheckUsedPartition(i);
}

void ImxBbtScan::SelectAndMap() {
  for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  for (uint32_t i = 0; i < m_num_partitions; ++i) {
    if (!Counted(i)) continue;
    const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
    for (uint32_t b = start; b < start + m_parts.m_part_length[i]; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
  }
  SelectTableBlocks();
  m_flashapi_p->SectorSelectCommit();
  AllocateBlockMap();
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    Raise(kErrParam, Rules().line_data_width, "device data width specified nither 16 nor 8!?");
  m_special_bbmark.Build(m_layout->marks, *this);
}

int ImxBbtScan::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  if (log > m_dev_blocks - 1) Raise(552, Rules().line_wrong_block, "Wrong Block # Passed In");
  if (TranslateCandidate(log, phys)) return 0;
  m_block_map.Translate(log, phys);
  return 0;
}

bool ImxBbtScan::TranslateCandidate(uint32_t log, uint32_t* phys) const {
  if (log != m_scan_block) return false;
  for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
  return true;
}

uint32_t ImxBbtScan::GetPreProgBlock(uint32_t, uint32_t* phys) {
  const uint32_t block = m_dev_blocks - 1;
  BlockNumTranslate(block, phys);
  char msg[80] = "";
  TextAppend(msg, sizeof msg, "%sPreProgram (BB-table) Block # %d ", Rules().pre_prog_prefix, static_cast<int>(block));
  Post(msg);
  return block;
}

bool ImxBbtScan::FailTablePartition(unsigned d, uint32_t i, bool even_when_out) {
  const uint32_t count = m_part_bad_cnt[d][i];
  return FailSocketF(d, SocketFailure{AlgorithmTypes::READ, count, kTablePartitionTooSmall, even_when_out},
                     "Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(count), static_cast<int>(i),
                     static_cast<int>(SocketNumChange(d + 1)));
}

// ---- Bad-block lists ----

int ImxBbtScan::ReportBadBlock(uint16_t socket_mask, uint32_t blk) {
  ReportTableBlocksBelow(blk);
  if (TableRead() && blk < m_dev_blocks && blk >= m_merged_to) {
    socket_mask = static_cast<uint16_t>(socket_mask | m_shared[blk]);
    m_merged_to = blk + 1;
  }
  return BadBlockMgr::ReportBadBlock(socket_mask, blk);
}

int ImxBbtScan::ReportBackBadBlock(uint8_t*) {
  ReportTableBlocksBelow(m_dev_blocks);
  return 0;
}

void ImxBbtScan::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  m_merged_to = 0;
}

void ImxBbtScan::ReportTableBlocksBelow(uint32_t end) {
  if (!TableRead()) return;
  for (; m_merged_to < end && m_merged_to < m_dev_blocks; ++m_merged_to)
    if (m_shared[m_merged_to] != 0) BadBlockMgr::ReportBadBlock(m_shared[m_merged_to], m_merged_to);
}

bool ImxBbtScan::BadBlocksReadNotify() {
  EndCandidate();
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  const bool stop = MapWithTables();
  AfterMapping();
  if ((stop && !Rules().views_after_stop) || m_alg_debug == 0) return stop;
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = kSockets; d-- > 0;)
    if (active & (1u << d))
      for (uint32_t i = 0; i < m_num_partitions; ++i) PrintPartitionTable(d, i);
  for (unsigned d = kSockets; d-- > 0;) PrintMappedBlocks(d);
  return stop;
}

// ---- The table scan ----

void ImxBbtScan::BindScan(uint32_t sig_at) {
  const uint32_t first = m_dev_blocks >= kCandidates ? m_dev_blocks - kCandidates : m_dev_blocks;
  m_tables.Bind(kFound.In(first, m_dev_blocks).SignatureAt(sig_at));
}

int ImxBbtScan::BB_InitialHandleBBMark() {
  m_found_index = -1;
  m_tables.Forget();
  if (m_shared != nullptr) std::memset(m_shared, 0, m_dev_blocks);
  m_scan_block = kNoBlock;
  m_strict = ParamValue(kDetection) == 1;
  return 1;
}

int ImxBbtScan::BB_TableQueryPage(int index, int& block, int& page) {
  uint32_t b = 0, p = 0;
  if (!CandidateIndex(index) || !m_tables.Query(index, &b, &p)) return 0;
  block = static_cast<int>(b);
  page = static_cast<int>(p);
  m_scan_block = b;
  return 1;
}

int ImxBbtScan::BB_TableAnalyzeResult(int index, uint16_t** buffers) {
  EndCandidate();
  ScanPageBegins(index);
  if (!CandidateIndex(index) || m_shared == nullptr) return 0;
  m_tables.Analyze(
      index, buffers, m_page_size + m_spare_size, m_dev_word_size, ActiveDUTMaskGet(), m_page,
      [&](unsigned d, const uint8_t* page) { PageReadBack(d, index, page); },
      [&](unsigned d, const uint8_t* page, const TableEngine::Copy&) {
        DecodeTable(d, index, page);
        m_found_index = index;
        return true;
      });
  return 1;
}

void ImxBbtScan::DecodeTable(unsigned d, int index, const uint8_t* page) {
  const ImxRules& r = Rules();
  const uint32_t candidate = Candidate(index);
  const int socket = static_cast<int>(SocketNumChange(d + 1));
  char msg[112] = "";
  if (m_alg_debug >= r.found_line_level) {
    TextAppend(msg, sizeof msg, "BB-Signature found in device: %d  block: %d  index: %d", socket,
               static_cast<int>(candidate), index);
    Post(msg);
  }
  for (uint32_t b = 0; b < m_dev_blocks; ++b) {
    if (!TableCovers(b) || !TableSaysBad(page, b)) continue;
    if (b != candidate) {
      MarkInTable(d, b);
    } else if (m_alg_debug != 0) {
      // The block's selection stays as Initialize made it; the line only says what was found.
      msg[0] = '\0';
      TextAppend(msg, sizeof msg, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", socket,
                 static_cast<int>(b), index, r.disabling_at_level_1 && m_alg_debug == 1 ? "Disabling" : "Enabling");
      Post(msg);
    }
  }
}

bool ImxBbtScan::BB_GetBadBlockInfo(uint8_t* table) {
  EndCandidate();
  if (table == nullptr || !TableRead()) return false;
  RefuseFreshAmongTables();
  bool whole = true;
  for (uint32_t b = 0; b < m_dev_blocks && whole; ++b) whole = TableCovers(b);
  if (!whole && !m_strict) return false;
  for (uint32_t b = 0; b < m_dev_blocks; ++b) table[b] = TableCovers(b) ? m_shared[b] : SchemeDriver::kReadMarks;
  return true;
}

bool ImxBbtScan::RefuseFreshAmongTables() {
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    if (!(active & (1u << d)) || m_tables.Found(d)) continue;
    if (FailSocketF(d, SocketFailure{AlgorithmTypes::READ, kSocketTableMixed, 1},
                    "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_found_index)))
      return true;
  }
  return false;
}

// ---- Views ----

void ImxBbtScan::PrintPartitionTable(unsigned d, uint32_t i) {
  if (i == 0) Post("Skt P StartB EndB Size BB");
  if (!m_parts.Used(i)) return;
  char msg[64] = "";
  TextAppend(msg, sizeof msg, "%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(SocketNumChange(d + 1)),
             static_cast<unsigned>(i), static_cast<int>(m_parts.m_part_start[i]),
             static_cast<int>(m_parts.m_part_end[i]), static_cast<int>(m_parts.m_part_length[i]),
             static_cast<int>(m_part_bad_cnt[d][i]));
  Post(msg);
}

void ImxBbtScan::PrintMappedBlocks(unsigned d) {
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k) {
    const uint32_t b = BadBlkEntry(d, k).block;
    char msg[64] = "";
    TextAppend(msg, sizeof msg, "SKT:%d, Blocks mapped %d --> %d", static_cast<int>(SocketNumChange(d + 1)),
               static_cast<int>(b), static_cast<int>(b < m_dev_blocks ? m_block_map[d][b] : BlockMap::kUnmapped));
    Post(msg);
  }
}

// The i.MX bad-block table scan.
#include "bbm/partition/ImxBbtScan.h"

#include <cstring>

#include "bbm/SchemeDriver.h"
#include "framework/LM_Phapi.h"

ImxBbtScan::~ImxBbtScan() { HostFree(m_shared); }

void ImxBbtScan::AllocateMergedTable(const char* what, uint16_t line) {
  if (m_shared == nullptr) m_shared = HostAllocOf<uint8_t>(m_dev_blocks, what, line);
}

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

int ImxBbtScan::BB_InitialHandleBBMark() {
  m_found_index = -1;
  for (bool& found : m_found) found = false;
  for (uint32_t& block : m_found_block) block = 0;
  if (m_shared != nullptr) std::memset(m_shared, 0, m_dev_blocks);
  m_scan_block = kNoBlock;
  m_strict = ParamValue(kDetection) == 1;
  return 1;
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

int ImxBbtScan::BB_TableQueryPage(int index, int& block, int& page) {
  if (!CandidateIndex(index)) return 0;
  block = static_cast<int>(Candidate(index));
  page = 0;
  m_scan_block = static_cast<uint32_t>(block);
  return 1;
}

bool ImxBbtScan::TranslateCandidate(uint32_t log, uint32_t* phys) const {
  if (log != m_scan_block) return false;
  for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
  return true;
}

void ImxBbtScan::TableFound(unsigned d, int index) {
  m_found[d] = true;
  m_found_block[d] = Candidate(index);
  m_found_index = index;
}

bool ImxBbtScan::RefuseFreshAmongTables() {
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    if (!(active & (1u << d)) || m_found[d]) continue;
    char msg[64] = "";
    TextAppend(msg, sizeof msg, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_found_index));
    m_flashapi_p->EvtLogPost(msg);
    if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), kSocketTableMixed, 1) == 0)
      return true;
  }
  return false;
}

void ImxBbtScan::ReportTableBlocksBelow(uint32_t end) {
  if (!TableRead()) return;
  for (; m_merged_to < end && m_merged_to < m_dev_blocks; ++m_merged_to)
    if (m_shared[m_merged_to] != 0) BadBlockMgr::ReportBadBlock(m_shared[m_merged_to], m_merged_to);
}

bool ImxBbtScan::ListedBad(unsigned d, uint32_t b) const {
  const BadBlkTable* list = BadBlkList(d);
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k)
    if (list[k].block == b) return true;
  return false;
}

void ImxBbtScan::PrintPartitionTable(unsigned d, uint32_t i) {
  if (i == 0) m_flashapi_p->EvtLogPost("Skt P StartB EndB Size BB");
  if (!m_parts.Used(i)) return;
  char msg[64] = "";
  TextAppend(msg, sizeof msg, "%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(SocketNumChange(d + 1)),
             static_cast<unsigned>(i), static_cast<int>(m_parts.m_part_start[i]),
             static_cast<int>(m_parts.m_part_end[i]), static_cast<int>(m_parts.m_part_length[i]),
             static_cast<int>(m_part_bad_cnt[d][i]));
  m_flashapi_p->EvtLogPost(msg);
}

void ImxBbtScan::PrintMappedBlocks(unsigned d) {
  const BadBlkTable* list = BadBlkList(d);
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k) {
    const uint32_t b = list[k].block;
    char msg[64] = "";
    TextAppend(msg, sizeof msg, "SKT:%d, Blocks mapped %d --> %d", static_cast<int>(SocketNumChange(d + 1)),
               static_cast<int>(b), static_cast<int>(b < m_dev_blocks ? m_block_map[d][b] : BlockMap::kUnmapped));
    m_flashapi_p->EvtLogPost(msg);
  }
}

// The i.MX bad-block table scan of the partition schemes that keep a FlashBBT table in the top blocks: at
// power-up (BBMARK_TABLE) page 0 of physical blocks N - 4..N - 1 is read on every socket; a scheme's reader
// enters each table's bad blocks into one merged table (bit d = bad in socket d's table) and says which sockets
// had one. Nothing found in one scan is kept for the next. A table speaks for the blocks it has a place for
// (TableCovers); where that is the whole device, the merged table is the answer. Otherwise, with "bad block
// detection" 1 (the table must be the answer) the answer is the merged table with the blocks it does not cover
// asked of the algorithm's mark scan (SchemeDriver::kReadMarks); with any other value the answer is no, the
// algorithm reads the factory marks of every block and the merged blocks join them as they are reported, each
// block once, ascending. Also the family's event-log views of the partitions and the lists.
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

class ImxBbtScan : public PartitionCore {
 public:
  static constexpr uint32_t kCandidates = 4;  // blocks N - 4 .. N - 1, page 0
  static constexpr uint32_t kSocketTableMixed = 0x4242;
  static constexpr uint16_t kTablePartitionTooSmall = 0x4444;
  static constexpr BadBlockMgr::ParamRecord kDetection{"bad block detection"};  // the algorithm's own parameter

  using PartitionCore::PartitionCore;
  ~ImxBbtScan() override;

  // Factory and table bad blocks together, each block once, ascending.
  int ReportBadBlock(uint16_t socket_mask, uint32_t blk) override;
  int ReportBackBadBlock(uint8_t*) override;
  void NewDevicesNotify() override;

  BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_TableGetNumPages() override { return kCandidates; }
  // Nothing learnt from the chips of an earlier scan stays.
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  // A fresh chip among chips with a table is refused; then the answer as above.
  bool BB_GetBadBlockInfo(uint8_t* table) override;

 protected:
  // The merged table, one byte per device block, from the host (once).
  void AllocateMergedTable(const char* what, uint16_t line);
  bool TableRead() const { return m_found_index >= 0 && m_shared != nullptr; }
  // While the scan reads a candidate, that block on every socket; false otherwise.
  bool TranslateCandidate(uint32_t log, uint32_t* phys) const;
  // The device block the scan's candidate index reads.
  uint32_t Candidate(int index) const { return m_dev_blocks - kCandidates + uint32_t(index); }
  bool CandidateIndex(int index) const { return index >= 0 && uint32_t(index) < kCandidates && m_dev_blocks >= kCandidates; }
  void EndCandidate() { m_scan_block = kNoBlock; }
  // Whether the scheme's table has a place for device block b.
  virtual bool TableCovers(uint32_t b) const = 0;
  void MarkInTable(unsigned d, uint32_t b) {
    if (b < m_dev_blocks) m_shared[b] = static_cast<uint8_t>(m_shared[b] | (1u << d));
  }
  // Socket d's table was read from candidate index.
  void TableFound(unsigned d, int index);
  // Each active socket without a table while another has one: "Fresh and Reprogram devices are mixed %x",
  // READ, address 0x4242, data 1. True when the host answered 0.
  bool RefuseFreshAmongTables();
  bool ListedBad(unsigned d, uint32_t b) const;
  void PrintPartitionTable(unsigned d, uint32_t i);
  void PrintMappedBlocks(unsigned d);

  uint8_t* m_shared = nullptr;  // one byte per block: bit d = bad in socket d's table
  int32_t m_found_index = -1;   // the last candidate in which a table was found in this scan
  bool m_found[kSockets] = {};
  uint32_t m_found_block[kSockets] = {};

 private:
  void ReportTableBlocksBelow(uint32_t end);

  uint32_t m_scan_block = kNoBlock;  // the candidate being read
  uint32_t m_merged_to = 0;          // table blocks below it have been listed
  bool m_strict = false;             // "bad block detection" 1 at this scan
};

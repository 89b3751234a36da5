// The i.MX partition schemes that keep a FlashBBT table in the top blocks: their partition set, selection and
// views, and the bad-block table scan. At power-up (BBMARK_TABLE) page 0 of physical blocks N - 4..N - 1 is read on
// every socket (kFound, through the table placement engine); a page with the main signature is a table, and every
// table's bad blocks are entered into one merged table (bit d = bad in socket d's table). Nothing found in one
// scan is kept for the next. A table speaks for the blocks it has a place for (TableCovers); where that is the
// whole device, the merged table is the answer. Otherwise, with "bad block detection" 1 (the table must be the
// answer) the answer is the merged table with the blocks it does not cover asked of the algorithm's mark scan
// (SchemeDriver::kReadMarks); with any other value the answer is no, the algorithm reads the factory marks of
// every block and the merged blocks join them as they are reported, each block once, ascending.
#pragma once
#include <cstdint>

#include "bbm/TablePlacement.h"
#include "bbm/partition/PartitionCore.h"
#include "codec/FlashBBT.h"

// What sets the i.MX schemes apart in the steps they share.
struct ImxRules {
  // The partition set's errors: End beyond the device, Start above End, overlap, the table partition's End.
  uint16_t line_end_beyond;
  uint16_t line_start_above_end;
  uint16_t line_overlap;
  uint16_t line_table_end;
  uint16_t line_data_width;
  uint16_t line_wrong_block;
  // The used-partition checks and the selection take every partition below the count (else only the used ones).
  bool every_counted;
  // With no partition used the count stays as it was.
  bool count_kept_when_none;
  // The debug views follow a mapping whose report the host answered with stop.
  bool views_after_stop;
  // "BB-Signature found ..." from this debug level on.
  uint32_t found_line_level;
  // The line of a table that marks its own block says "Disabling" at debug level 1.
  bool disabling_at_level_1;
  const char* pre_prog_prefix;  // before "PreProgram (BB-table) Block # %d "
};

class ImxBbtScan : public PartitionCore {
 public:
  static constexpr uint32_t kCandidates = 4;  // blocks N - 4 .. N - 1, page 0
  static constexpr uint32_t kSocketTableMixed = 0x4242;
  static constexpr uint16_t kTablePartitionTooSmall = 0x4444;
  static constexpr BadBlockMgr::ParamRecord kDebug{"Debug Messages in Eventlog"};
  static constexpr BadBlockMgr::ParamRecord kDetection{"bad block detection"};  // the algorithm's own parameter
  // "Bbt0", the version, 0xFF: where a scheme's table page has it is the scheme's (SignatureAt).
  static constexpr uint8_t kMainSignature[6] = {'B', 'b', 't', '0', codec::FlashBBT::kVersion, 0xFF};
  static constexpr uint8_t kMirrorSignature[6] = {'1', 't', 'b', 'B', codec::FlashBBT::kVersion, 0xFF};
  // Where the scan looks: the top four blocks from the lowest, page 0; only main tables, each one taken. On a
  // 16-bit device the table page has its byte pairs swapped.
  static constexpr TablePlacement kFound = [] {
    TablePlacement p;
    p.main = {kMainSignature, 6};
    p.pairs_swapped = true;
    return p;
  }();

  using PartitionCore::PartitionCore;
  ~ImxBbtScan() override;

  // phys[d] = map[d][log]; while the scan reads a candidate, that block itself.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // Factory and table bad blocks together, each block once, ascending.
  int ReportBadBlock(uint16_t socket_mask, uint32_t blk) override;
  int ReportBackBadBlock(uint8_t*) override;
  void NewDevicesNotify() override;
  // The base's checks; then the mapping with the tables and, with "Debug Messages in Eventlog", the views.
  bool BadBlocksReadNotify() override;
  int GetNumBlocksPreProg() override { return 1; }
  // Logical N - 1, translated; its line posted.
  uint32_t GetPreProgBlock(uint32_t, uint32_t* phys) override;

  BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_TableGetNumPages() override { return kCandidates; }
  // Nothing learnt from the chips of an earlier scan stays.
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  // Each active socket's candidate page; a table's bad blocks join the merged table (not the candidate itself).
  int BB_TableAnalyzeResult(int index, uint16_t** buffers) override;
  // A fresh chip among chips with a table is refused; then the answer as above.
  bool BB_GetBadBlockInfo(uint8_t* table) override;

  uint32_t MaxPartitions() const { return m_num_partitions; }

 protected:
  virtual const ImxRules& Rules() const = 0;
  // Whether the last used partition holds the tables (its End must then be a device block).
  virtual bool CarriesTable() const { return true; }
  // The scheme's selection of its table blocks, before the commit.
  virtual void SelectTableBlocks() {}
  // The core's mapping, then the table partition's.
  virtual bool MapWithTables() = 0;
  virtual void AfterMapping() {}
  // The scheme's lines as the scan reads candidate index (before the index is checked), and for each page read back.
  virtual void ScanPageBegins(int index) = 0;
  virtual void PageReadBack(unsigned d, int index, const uint8_t* page) {}
  // Whether the scheme's table has a place for device block b, and whether the table page says it is bad.
  virtual bool TableCovers(uint32_t b) const = 0;
  virtual bool TableSaysBad(const uint8_t* page, uint32_t b) const = 0;

  // Start, End, Length of the 16 partitions with the layout's checks (End beyond the device, End below Start, a
  // Start not above the previous End), the count, the table partition's End, then the core's checks.
  void ReadPartitions();
  // Every block deselected, the data runs of the counted partitions and the table blocks selected; the maps and
  // the mark table.
  void SelectAndMap();
  // The scan's placement: kFound over the top four blocks with the signature at `at`.
  void BindScan(uint32_t sig_at);
  bool Counted(uint32_t i) const { return i < m_num_partitions && (Rules().every_counted || m_parts.Used(i)); }
  // "Too many bad (%d) blocks in partition %d on DUT%d" (READ, address the count, data 0x4444). True: stop.
  bool FailTablePartition(unsigned d, uint32_t i, bool even_when_out);
  // The merged table, one byte per device block, from the host (once).
  void AllocateMergedTable(const char* what, uint16_t line);
  bool TableRead() const { return m_found_index >= 0 && m_shared != nullptr; }
  bool TranslateCandidate(uint32_t log, uint32_t* phys) const;
  uint32_t Candidate(int index) const { return m_dev_blocks - kCandidates + uint32_t(index); }
  bool CandidateIndex(int index) const { return index >= 0 && uint32_t(index) < kCandidates && m_dev_blocks >= kCandidates; }
  void EndCandidate() { m_scan_block = kNoBlock; }
  void Post(const char* msg) { m_flashapi_p->EvtLogPost(msg); }

  uint8_t* m_page[kSockets] = {};  // one page per socket: the table read back or built, host memory
  uint8_t* m_shared = nullptr;     // one byte per block: bit d = bad in socket d's table
  uint32_t m_num_partitions = 0;   // 1 + the highest used partition
  uint32_t m_alg_debug = 0;

 private:
  void MarkInTable(unsigned d, uint32_t b) {
    if (b < m_dev_blocks) m_shared[b] = static_cast<uint8_t>(m_shared[b] | (1u << d));
  }
  void DecodeTable(unsigned d, int index, const uint8_t* page);
  // Each active socket without a table while another has one: "Fresh and Reprogram devices are mixed %x",
  // READ, address 0x4242, data 1. True when the host answered 0.
  bool RefuseFreshAmongTables();
  void ReportTableBlocksBelow(uint32_t end);
  void PrintPartitionTable(unsigned d, uint32_t i);
  void PrintMappedBlocks(unsigned d);

  TableEngine m_tables;
  int32_t m_found_index = -1;  // the last candidate in which a table was found in this scan
  bool m_found[kSockets] = {};
  uint32_t m_scan_block = kNoBlock;  // the candidate being read
  uint32_t m_merged_to = 0;          // table blocks below it have been listed
  bool m_strict = false;             // "bad block detection" 1 at this scan
};

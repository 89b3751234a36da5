// The standard NAND algorithm's call sequences into a bad-block scheme, written once: the algorithm and the scheme
// test kit both drive a scheme through them, so the kit exercises what the algorithm does.
//
// What a sequence needs of the chips goes through SchemeDevice: the algorithm implements it on the bus, the kit
// over pages of the test's own. Per-entry work that needs the caller's own buffers (zero-filling a bad block,
// programming a pre-programmed block) is handed in as a function. A sequence that fails answers a status; the
// caller raises with its own message, file and line.
#pragma once
#include <cstdint>
#include <functional>

#include "bbm/BadBlockMgr.h"

class SchemeDevice {
 public:
  // Sockets the host has enabled: bit d for DUT d.
  virtual uint16_t ActiveSockets() = 0;
  // At power-up the scheme has blocks to be marked bad: table still holds the scan alone, the blocks join it next.
  virtual void BeforeMarkedBlocksJoin(const uint8_t* table) {}
  // The factory-mark scan of every device block into table (one byte per block, bit d: bad on DUT d).
  virtual void ScanFactoryMarks(uint8_t* table) = 0;
  // Hands the device blocks to visit in scan order (the algorithm: die by die, each die selected first) until
  // visit answers false.
  virtual void WalkBlocks(const std::function<bool(uint32_t block)>& visit) = 0;
  // The identification check before a block is judged; false: the scan stops.
  virtual bool IdentifyBlock(uint32_t block) = 0;
  // Makes block the one the page accesses below and the caller's per-block work address.
  virtual void AddressBlock(uint32_t block) = 0;
  // Opens a page of the addressed block and compares it word by word on every socket: results[j] = the sockets
  // whose word j differs from data[j] in the bits that mask[j] leaves clear. false: the page could not be opened.
  virtual bool ComparePage(uint32_t page, const uint16_t* data, const uint16_t* mask, uint16_t* results) = 0;
  // Reads a page of block on every socket into words[d] (the block translated as the scheme maps it, its die
  // selected and identified first); false: the scan stops.
  virtual bool ReadPage(uint32_t block, uint32_t page, uint16_t* const words[4]) = 0;

 protected:
  ~SchemeDevice() = default;
};

class SchemeDriver {
 public:
  enum Status {
    kDone = 0,
    kReportRefused,      // ReportBadBlock answered nonzero (no later block was reported)
    kBadBlocksRefused,   // BadBlocksReadNotify answered true
  };
  enum Verdict {
    kSchemeTable = 0,  // BB_GetBadBlockInfo filled the table
    kNoSocketLeft,     // the scan left no active socket; the scheme was not asked
    kNoSchemeTable,    // BB_GetBadBlockInfo answered false
  };
  static constexpr int kNothingToMark = 2;  // GetBlocksToMarkBad's answer without blocks to mark
  // A byte of the table BB_GetBadBlockInfo fills (answering true) for a block the scheme's table does not speak
  // for: the algorithm reads that block's factory marks, as its default scan would, into the byte's socket bits.
  static constexpr uint8_t kReadMarks = 0x80;

  // What GetBlocksToMarkBad fills: per socket a count and a block list, the page to write into those blocks and
  // the number of pages to write.
  struct MarkLists {
    int* counts;
    uint32_t** lists;
    uint8_t* page;
    int* pages;
  };
  // The buffers of a page-check scan, one page of data words each.
  struct CheckBuffers {
    uint16_t* data;
    uint16_t* mask;
    uint16_t* results;
  };

  // ---- Construction ----
  // Construct through the registry (name: the user parameter that selects the scheme, NULL for the default),
  // then GetBadBlockMarkOffset, Initialize, NewImageDataNotify. built receives the scheme and its mark offset
  // before Initialize runs, so a raise there leaves the scheme with its owner. false when nothing was built.
  static bool Build(BadBlockMgr::BB_SCHEME_PARAMS* params, const char* name,
                    const std::function<void(BadBlockMgr* scheme, uint32_t mark_offset)>& built);

  // ---- Operations ----
  // Each operation on the chips (erase, blank check, program, verify, read) begins here: no socket failed yet.
  static void OperationBegins(BadBlockMgr& scheme) { scheme.OperationBegins(); }

  // ---- Power-up and power-down ----
  // Power-up and re-tell begin an operation of their own (OperationBegins) first.
  // After the scan of a power-up: GetBlocksToMarkBad (its answer in mark_result at once; unless it is
  // kNothingToMark the device is told and the listed blocks join table), NewDevicesNotify, ReportBadBlock per bad
  // block in ascending order with its socket mask, ReportBackBadBlock, PostBadBlockInfo, BadBlocksReadNotify.
  static Status PowerUp(BadBlockMgr& scheme, SchemeDevice& device, uint8_t* table, uint32_t blocks,
                        const MarkLists& marks, int& mark_result);
  // At power-down the scheme lets go of the lists it filled: CleanUpGetBlocksToMarkBad.
  static void PowerDown(BadBlockMgr& scheme, const MarkLists& marks);
  // The re-tell of the bad blocks: NewDevicesNotify, the device's factory-mark scan, ReportBadBlock per bad block,
  // PostBadBlockInfo, BadBlocksReadNotify.
  static Status Retell(BadBlockMgr& scheme, SchemeDevice& device, uint8_t* table, uint32_t blocks);
  // The listed blocks of every active socket join table (entries beyond blocks are passed over).
  static void AddListedBlocks(uint8_t* table, uint32_t blocks, const MarkLists& marks, uint16_t active);

  // ---- The scheme's own detection styles (BB_QueryStyle) ----
  // Page check: per block of the walk, its identification, then for k below BB_MarkGetNumPages(block) and
  // max_pages: BB_MarkQueryPage, the device's compare, BB_MarkAnalyzePageResult; an answer that decides an active
  // socket (high byte) ends the scan.
  static void CheckPages(BadBlockMgr& scheme, SchemeDevice& device, uint32_t max_pages, const CheckBuffers& buffers);
  // Table scan: for i below max_pages and BB_TableGetNumPages: BB_TableQueryPage, the device's read of that page
  // into words, BB_TableAnalyzeResult; a failed read or an analysis of 0 ends the scan.
  static void ReadTablePages(BadBlockMgr& scheme, SchemeDevice& device, uint64_t max_pages, uint16_t* const words[4]);
  // After either scan: no active socket left, or else BB_GetBadBlockInfo(table).
  static Verdict SchemeVerdict(BadBlockMgr& scheme, SchemeDevice& device, uint8_t* table);

  // ---- The first program's marking duties ----
  // The zero-fill of initial bad blocks is wanted when the scheme asks for it (always asked) or the caller was.
  static bool ZeroFillWanted(BadBlockMgr& scheme, bool asked) { return scheme.FillBadBlocksWithZeros() || asked; }
  // Per block of the walk that table marks bad on any socket: the device addresses it, then
  // fill(block, EraseBadBlockBeforeFillWithZeros()).
  static void FillBadBlocks(BadBlockMgr& scheme, SchemeDevice& device, const uint8_t* table, uint32_t blocks,
                            const std::function<void(uint32_t block, bool erase_first)>& fill);
  static bool HasPreProgBlocks(BadBlockMgr& scheme) { return scheme.GetNumBlocksPreProg() > 0; }
  // Entries 0, 1, ... while below GetNumBlocksPreProg (asked before each) and the last answer was 0: the entry's
  // block from GetPreProgBlock with its physical blocks (kNoBlock unless the scheme sets them) to each. The last
  // answer.
  static int ForEachPreProgBlock(BadBlockMgr& scheme,
                                 const std::function<int(uint32_t entry, uint32_t block, uint32_t* phys)>& each);
};

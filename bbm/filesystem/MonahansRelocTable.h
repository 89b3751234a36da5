// The Monahans replacement rule and relocation table, shared by the Monahans family and the layouts built on them.
//
// Rule: the k-th listed bad block of a socket (k = 1 for the lowest) gets the k-th block, counting downward from
// the block below `next`, that is not in the socket's list.
//
// MonahansRelocTable, the last page of block 0 (8-bit device, values little-endian):
//   0, 1       'N', 'R'
//   2..3       n, the listed bad blocks
//   4 + 4j     u16 bad block j (ascending), u16 its replacement; FFFF for a bad block at or above the reserved
//              area's first block
//   ..3 + 4R   0xFF
// On a 16-bit device each byte pair is exchanged ('R', 'N', n high byte first, each u16 high byte first). The sector
// codes go to spare bytes 40 + 6k for sector k.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/TablePlacement.h"

struct MonahansRelocTable {
  static constexpr uint32_t kHeaderBytes = 4;
  static constexpr uint32_t kEntryBytes = 4;
  static constexpr uint32_t kSectorBytes = 512;
  static constexpr uint32_t kCodeAt = 40;  // in the spare area
  static constexpr uint32_t kCodeBytes = 6;
  static constexpr uint8_t kSignature[2] = {'N', 'R'};
  // One copy in block 0, in its last page (first_page: pages per block - 1), "NR" at byte 0, pair-exchanged on a
  // 16-bit device.
  static constexpr TablePlacement kPlacement = [] {
    TablePlacement p = TablePlacement().In(0, 1);
    p.main = {kSignature, sizeof kSignature};
    return p;
  }();
  static constexpr TablePlacement PlacementFor(uint32_t pages_per_blk) {
    return kPlacement.With(&TablePlacement::first_page, pages_per_blk > 0 ? pages_per_blk - 1 : 0);
  }

  // Bytes of the table with room for `reserved` entries.
  static constexpr uint64_t TableBytes(uint32_t reserved) { return kHeaderBytes + uint64_t(kEntryBytes) * reserved; }

  // repl[j] for the first entries of list[0 .. n); the number assigned: n, or fewer when the count ran out below
  // block 0.
  static uint32_t AssignReplacements(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t next, uint32_t* repl);

  // page[0 .. page_bytes) 0xFF, then the header and the n entries for the word size; reserved_start: the reserved
  // area's first block. False (the page left 0xFF) for a word size other than 1 or 2.
  static bool Write(uint8_t* page, uint32_t page_bytes, uint32_t word_size, const BadBlockMgr::BadBlkTable* list,
                    uint32_t n, const uint32_t* repl, uint32_t reserved_start);

  // The six code bytes e0..e5 of a sector at `at` in the page's order: as they are, or e1 e0 e3 e2 e5 e4 for a
  // 16-bit device.
  static void StoreCode(uint8_t* at, const uint8_t* code, uint32_t word_size);
};

// The TD HIFFS map page (TdHiffsMapPage): the first 512 bytes of page 0 of a map block, the rest of the page 0xFF.
//   0..3      signature 0E C7 B3 5D            4  copy byte            5..11  00
//   12 + 4j   slot j (j = 0..119) of reserved block R + j: bytes 0..2 FC FF FF map block, F9 FF FF bad block, the
//             replaced block (24 bits, little-endian) for a replacement, FF FF FF otherwise; byte 3 00 for the slots
//             of the reserved area, FF above it
//   492..507  00                               508..511  u32 sum of the 127 little-endian words at 0..507
#pragma once
#include <cstdint>

#include "bbm/TablePlacement.h"

namespace tdhiffs {

constexpr uint32_t kPageBytes = 512;
constexpr uint32_t kSlots = 120;
constexpr uint32_t kMapBlock = 0xFFFFFC;  // FC FF FF
constexpr uint32_t kBadBlock = 0xFFFFF9;  // F9 FF FF
constexpr uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};
// The two map blocks: the first two good blocks from the reserved area's first block up (In by the scheme), the
// signature at byte 0 of page 0.
constexpr TablePlacement kMapBlocks = [] {
  TablePlacement p;
  p.copies = 2;
  p.main = {kSignature, sizeof kSignature};
  return p;
}();

// One socket's page under construction: the reserved area's first block and its slot count (at most kSlots).
class MapPage {
 public:
  MapPage(uint8_t* page, uint32_t reserved_start, uint32_t reserved_slots);
  // Slot of block b: bytes 0..2 := code (24 bits, little-endian); false for a block without a slot.
  bool Mark(uint32_t b, uint32_t code);
  // Copy byte 1 and its checksum; then the copy with copy byte 0 into other (512 bytes).
  void Finish(uint8_t* other);

 private:
  uint8_t* m_page;
  uint32_t m_start;
};

// The checksum of a page: the sum of its 127 little-endian words at bytes 0..507.
uint32_t Checksum(const uint8_t* page);

}  // namespace tdhiffs

// What the FlashFX Pro 3.0 layouts share: the BBM page (FfxBbmPage) with its reserve map (FfxReserveMap) and the
// odd-parity bit of its fields.
//
// FfxBbmPage, one full page (multi-byte values little-endian on an 8-bit device):
//   0..7    signature DB C0 95 77 7A 5C F7 2C
//   8..11   u32 data-block count            16..19  the same
//   12..13  u16 block-size code             20..21  the same
//   14..15  u16 copy flag: 0000 copy 0, FFFF copy 1
//   22..23  u16 page-size class: 512 for main areas up to 512 bytes, else 2048
//   24..25  FF FF          26..27, 28..29  u16 reserve size          30..31  FF FF
//   32..    the reserve map, (main bytes - 32) / 4 u32 entries; the rest of the page, spare area included, 0xFF
// On a 16-bit device the bytes of every pair of the header and the map are exchanged.
#pragma once
#include <cstdint>

#include "bbm/TablePlacement.h"

class BadBlockMgr;

struct FfxReserveMap {
  // Entry k describes physical block dev_blocks - 1 - k.
  static constexpr uint32_t kFree = 0xFFFFFFFFu;
  static constexpr uint32_t kBadReserved = 0x7FFFFFFEu;
  static constexpr uint32_t kBbmBlock = 0x7FFFFFFFu;
  static constexpr uint32_t kReplaces = 0x80000000u;  // | the user block it replaces
  static constexpr uint32_t kHeaderBytes = 32;

  // Map entries a page of main_bytes holds.
  static constexpr uint32_t Entries(uint32_t main_bytes) {
    return main_bytes > kHeaderBytes ? (main_bytes - kHeaderBytes) / 4 : 0;
  }
  static constexpr uint32_t EntryOf(uint32_t dev_blocks, uint32_t block) { return dev_blocks - 1 - block; }
};

struct FfxBbmFields {
  uint32_t data_blocks;  // as stored, parity bit included
  uint16_t block_code;   // as stored
  uint16_t reserve;      // as stored
};

namespace ffx {

constexpr uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
// The page's two copies, from the top down, the signature at byte 0. The layouts choose the copies' blocks
// themselves: a pair of adjacent blocks, which the placement engine does not model.
constexpr TablePlacement kBbmPages = [] {
  TablePlacement p;
  p.direction = TablePlacement::kTopDown;
  p.copies = 2;
  p.main = {kSignature, sizeof kSignature};
  return p;
}();

constexpr uint16_t kLineParityBit = 1187;
constexpr const char* kParityBitText = "parity bit location invalid";

// Bit `bit` of v set or cleared so that v holds an odd (odd = 1) or even number of one bits; false, v unchanged,
// for a bit outside the value.
bool SetParityBit(uint32_t& v, int odd, int bit, unsigned width);

// The same, a bit outside the value raising 553 "parity bit location invalid" in the scheme's name.
void InsertParityBit(const BadBlockMgr& scheme, uint16_t& v, int odd, int bit);
void InsertParityBit(const BadBlockMgr& scheme, uint32_t& v, int odd, int bit);

// The block-size code of main bytes per block: 15..21 for 32 KiB .. 2 MiB, any other size itself.
uint32_t BlockSizeCode(uint32_t block_bytes);

// One copy (0 or 1) of the page into page[0 .. page_bytes): the fields, the first FfxReserveMap::Entries(main_bytes)
// entries of map, 0xFF elsewhere; word_size 2 exchanges the bytes of each pair of header and map.
void WriteBbmPage(uint8_t* page, uint32_t page_bytes, uint32_t main_bytes, uint32_t word_size,
                  const FfxBbmFields& fields, const uint32_t* map, unsigned copy);

}  // namespace ffx

// The table pages of the Motorola NAND layout (scheme 174): the bad-block table (BBT, two bits per block, 11 good,
// 00 bad) and the bad-block map (BBM, one 16-bit entry per block: the replacement's place in the region, 0xFFFF
// none), each page with ECC_Hamming_3BYTE of each 512-byte sector at spare bytes 40 + 3k; page 0 of a table block
// carries its marker in the last four spare bytes and spare byte 1 = 0. On a 16-bit device a table word is one
// device word (high byte first in the buffer).
#pragma once
#include <cstdint>

namespace motorola {

constexpr uint32_t kTableBlocks = 5;
constexpr uint32_t kFirstBbm = 3;  // table blocks kFirstBbm.. hold the BBM
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCodeAt = 40;
constexpr uint32_t kCodeBytes = 3;
constexpr uint32_t kMarkerBytes = 4;
// By table block: NFI, BBT 0, BBT 1, BBM 0, BBM 1.
constexpr const char* kMarkers[kTableBlocks] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

struct TablePages {
  uint32_t main_bytes;
  uint32_t spare_bytes;
  uint32_t page_bytes;  // main + spare
  uint32_t word_size;   // 1 or 2

  // Pages of each table for a device of `blocks` blocks.
  uint32_t BbtPages(uint32_t blocks) const;
  uint32_t BbmPages(uint32_t blocks, uint32_t page_words) const;
  // Block b marked bad in the BBT pages; false when b lies beyond `pages` of them.
  bool MarkBad(uint8_t* bbt, uint32_t pages, uint32_t b) const;
  // Block b's BBM entry.
  void SetEntry(uint8_t* bbm, uint32_t b, uint16_t entry) const;
  // The sector codes of a table page into its spare area.
  void StoreCodes(uint8_t* page) const;
  // Table block k's marker into page 0.
  void InsertMarker(uint8_t* page, uint32_t k) const;
};

}  // namespace motorola

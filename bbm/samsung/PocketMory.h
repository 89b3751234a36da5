// The PocketMory file-system layout's on-flash records: the VFL context record (`VFLCxt`) and the spare area of the
// two generated pages (`PocketMorySpare`), whose sector parities are codec::enc_reg (the 53-bit BCH of codec/).
//
//   VFLCxt, 2012 bytes, every field little-endian:
//     0 bank  4 list[65]  134 0  136 0xFFFFFFFF  140 context index  144 bad count  146 0  148 0  150 count / P
//     152 replacement table[800]  1752 bad-group bitmap (256 bytes, bit 7 - g % 8 of byte g / 8)  2008 flags[4]
//
//   PocketMorySpare, 2048 main bytes: FF 00 FF FF, FF x4, kind byte, FF x7, per sector k parity (7) + 00 at
//     16 + 8k, the closing parity (7) + 00 at 48 and its copy at 56. 4096 main bytes: the same header, FF x4,
//     per sector k parity + 00 at 20 + 8k, the closing parity + 00 at 88 and its copy at 96. The closing parity
//     covers a 512-byte block of spare bytes 4 .. (first closing byte - 1) and 0xFF fill.
#pragma once
#include <cstdint>

namespace pocketmory {

constexpr uint32_t kCxtBytes = 2012;
constexpr uint32_t kCxtBank = 0;
constexpr uint32_t kCxtList = 4;
constexpr uint32_t kCxtListEntries = 65;
constexpr uint32_t kCxtListUsed = 10;
constexpr uint32_t kCxtZero134 = 134;
constexpr uint32_t kCxtOnes136 = 136;
constexpr uint32_t kCxtIndex = 140;
constexpr uint32_t kCxtBadCount = 144;
constexpr uint32_t kCxtZero146 = 146;
constexpr uint32_t kCxtZero148 = 148;
constexpr uint32_t kCxtBadUnits = 150;
constexpr uint32_t kCxtTable = 152;
constexpr uint32_t kCxtTableEntries = 800;
constexpr uint32_t kCxtBitmap = 1752;
constexpr uint32_t kCxtBitmapBytes = 256;
constexpr uint32_t kCxtBitmapBlocks = kCxtBitmapBytes * 8 * 8;  // eight blocks a bit
constexpr uint32_t kCxtFlags = 2008;
constexpr uint32_t kCxtFlagCount = 4;
constexpr uint16_t kEntryBad = 0xFFFF;

// The kind byte of the generated pages.
enum SpareKind : uint8_t {
  kKindFlags = 0,    // the context-flag page
  kKindContext = 1,  // the VFL context page
};

// A fresh record of bank `bank`: list entries 0-9 first_list + e, the rest 0xFFFF; index 3; counts and table 0;
// bitmap all ones; flags 0xFF (no candidate), each set by the scan of its candidate blocks.
void InitContext(uint8_t* cxt, uint32_t bank, uint32_t first_list);
uint16_t TableEntry(const uint8_t* cxt, uint32_t e);
void SetTableEntry(uint8_t* cxt, uint32_t e, uint16_t value);
// Clears the bitmap bit of the group that bank-relative block r belongs to.
void MarkBadGroup(uint8_t* cxt, uint32_t r);

// The spare of a generated page: main_bytes of main area at page, spare_bytes of spare at spare (0xFF already).
// Pages of 2048 main bytes with 64 spare bytes and of 4096 with 104 get the whole layout; any other page only
// its first four bytes.
void MakeSpareData(const uint8_t* page, uint32_t main_bytes, uint8_t* spare, uint32_t spare_bytes, uint8_t kind);

}  // namespace pocketmory

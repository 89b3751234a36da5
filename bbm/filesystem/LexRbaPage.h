// The Lexmark RBA record's 32-bit fields and spare slice (scheme 222).
//
// A field goes out in the byte order of "Lex: Data Swap Mode" (2: B0 B1 B2 B3, 1: B2 B3 B0 B1, other: B3 B2 B1 B0).
// Spare slice of a 512-byte sector: byte 0 0x00, bytes 1..3 the CRC byte, bytes 4..15 the 32-bit code
// (little-endian) three times; both of codec::GenerateECCandCRC_512 over the sector with the bytes of each 32-bit
// group reversed.
#pragma once
#include <cstdint>

namespace lexrba {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSliceBytes = 16;

void Store32(uint8_t* at, uint32_t v, uint32_t swap_mode);
uint32_t Load32(const uint8_t* at, uint32_t swap_mode);
// The slice of the 512-byte sector.
void WriteSlice(const uint8_t* sector, uint8_t* slice);
bool SliceMatches(const uint8_t* sector, const uint8_t* slice);

}  // namespace lexrba

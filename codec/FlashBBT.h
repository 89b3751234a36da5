// The on-flash bad-block table: two bits per block, 11 good, 00 bad; block b in bits 2(b mod 4) and 2(b mod 4) + 1
// of byte b / 4; every byte no bad block touches stays 0xFF. A main copy is marked "Bbt0", a mirror "1tbB",
// each followed by the version byte 0x01. Where table, signature and code sit in a page is each scheme's layout.
#pragma once
#include <cstddef>
#include <cstdint>

namespace codec {
namespace FlashBBT {

inline constexpr uint8_t kVersion = 0x01;
inline constexpr uint8_t kMainSignature[4] = {'B', 'b', 't', '0'};
inline constexpr uint8_t kMirrorSignature[4] = {'1', 't', 'b', 'B'};
// The 8-byte signature fields: the 4 ASCII bytes, the version byte, 0xFF 0xFF 0xFF.
extern const uint8_t table1[8];  // main
extern const uint8_t table0[8];  // mirror

enum class Copy : uint8_t { kMain, kMirror };

// The table byte of block b and the AND mask that clears its pair (0xFC, 0xF3, 0xCF, 0x3F for b mod 4 = 0..3).
void ParseBlockNum(uint32_t b, uint32_t& byteIndex, uint32_t& mask);
// The number of blocks a table of the given size holds.
inline uint64_t Capacity(size_t table_bytes) { return uint64_t(table_bytes) * 4; }

// Every block good (all bytes 0xFF).
void Clear(uint8_t* table, size_t table_bytes);
// Marks block b bad; a block beyond the table is left out (nothing is written) and gives false.
bool MarkBad(uint8_t* table, size_t table_bytes, uint32_t b);
// The two bits of block b (3 = good, 0 = bad); 3 for a block beyond the table.
uint8_t Pair(const uint8_t* table, size_t table_bytes, uint32_t b);

// Which pairs a reader takes as bad.
enum class BadRule : uint8_t {
  kBothClear,  // 00 only (01 and 10 count as good)
  kAnyClear,   // anything but 11
};
// The bad blocks below block_limit (and inside the table), ascending: up to max_out of them into out; returns how
// many there are.
size_t ReadBad(const uint8_t* table, size_t table_bytes, uint32_t block_limit, BadRule rule, uint32_t* out,
               size_t max_out);

// The 4 ASCII bytes of a copy followed by the version byte, into dst[0..4].
void WriteSignature(uint8_t* dst, Copy which);
// dst[0..4] hold that copy's signature and the version byte.
bool HasSignature(const uint8_t* src, Copy which);

}  // namespace FlashBBT
}  // namespace codec

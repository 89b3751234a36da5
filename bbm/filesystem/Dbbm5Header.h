// The FlashFX Pro 3.3 header ("dBBM5.00"), one per socket, multi-byte values little-endian:
//   0..7    "dBBM5.00"                       8..11   u32 serial number
//   12..15  u32 12                           16..17  u16 pages per block
//   18      smallest n >= 1 with 2^n >= main bytes     19  0
//   20..23  reserved-area blocks A, low 16 bits (22..23 = 0)
//   24..27  u32 device blocks - A            28..31  u32 A
//   32..35  u32 1                            36..39  the spare header block, low 24 bits (39 = 0)
//   40..43  0                                44..47  u32 CRC-32 (IEEE 802.3) of the whole header, these 4 bytes 0
//   48..    the map: the u32 entry of physical block p at 44 + 4 * (device blocks - p), for the top A blocks
// A header is 48 + 4 * A bytes and stays below 65536 (the CRC runs a 16-bit byte index).
#pragma once
#include <cstdint>

namespace dbbm5 {

constexpr uint8_t kSignature[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};  // at 0, written by the placement
constexpr uint32_t kFixedBytes = 48;
constexpr uint32_t kMostBytes = 0xFFFF;
constexpr uint32_t kNothing = 0xFFFFFFFFu;          // an entry with nothing to say
constexpr uint32_t kBlockBits = 0x0FFFFFFFu;        // a replaced block's number, top four bits clear
constexpr uint32_t kHeaderBlockTag = 0x10000000u;   // | the number of a header block

constexpr uint64_t HeaderBytes(uint32_t area_blocks) { return kFixedBytes + 4 * uint64_t(area_blocks); }

struct Fields {
  uint32_t serial;
  uint32_t pages_per_blk;
  uint32_t main_bytes;
  uint32_t dev_blocks;
  uint32_t area_blocks;  // A
  uint32_t next_block;   // the spare header block
};

// The fields into out[0 .. HeaderBytes(A)), every map entry kNothing; the signature's bytes 0.
void Begin(uint8_t* out, const Fields& f);
// The map entry of physical block p; false (nothing written) for a block outside the top A.
bool SetEntry(uint8_t* out, const Fields& f, uint32_t p, uint32_t value);
// The CRC of the finished header, stored at bytes 44..47.
void Seal(uint8_t* out, const Fields& f);

}  // namespace dbbm5

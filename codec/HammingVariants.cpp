// Hamming-style layouts: the i.MX, DPS, Voicemate2 and Lexmark packings of the line/column parities.
#include "codec/HammingVariants.h"

#include "codec/ByteOrder.h"
#include "codec/Crc.h"

namespace codec {
namespace {

inline unsigned Parity8(uint32_t v) { return (0x6996u >> ((v ^ (v >> 4)) & 0xF)) & 1u; }

inline unsigned Parity64(uint64_t v) {
  v ^= v >> 32;
  v ^= v >> 16;
  v ^= v >> 8;
  return Parity8(static_cast<uint32_t>(v) & 0xFF);
}

inline uint64_t LoadLE64(const uint8_t* p) {
  return uint64_t(bytes::LoadLE32(p)) | uint64_t(bytes::LoadLE32(p + 4)) << 32;
}

uint8_t IndexBits(size_t n) {
  uint8_t bits = 0;
  while (bits < 32 && (size_t(1) << bits) < n) ++bits;
  return bits;
}

// Line pair of index bit k: beyond the message's index bits every unit has bit k = 0.
inline uint32_t Line0(const hamming::Parities& p, unsigned k) {
  return k < p.index_bits ? (p.line0 >> k) & 1u : (p.total ? 1u : 0u);
}
inline uint32_t Line1(const hamming::Parities& p, unsigned k) { return k < p.index_bits ? (p.line1 >> k) & 1u : 0u; }

uint32_t Sector24(const hamming::Parities& p) {
  return hamming::Interleave(p.line0 >> 1, p.line1 >> 1, 8) | hamming::Interleave(p.column0, p.column1, 3) << 16 |
         Line0(p, 0) << 22 | Line1(p, 0) << 23;
}

}  // namespace

hamming::Parities WideParities(const uint8_t* data, size_t n) {
  // The XOR of all 8-byte chunks keeps each byte lane's parities (index bits 0..2, and the columns). A 64-byte
  // block adds the XORs of its chunks whose index bit 0, 1, 2 is set (index bits 3..5) and, when its bits are
  // odd, its own index to the odd-index sum (index bits 6 and up); a lone chunk adds its index when odd.
  uint64_t lanes = 0, chunk_bit0 = 0, chunk_bit1 = 0, chunk_bit2 = 0;
  uint32_t odd_index = 0;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const uint8_t* p = data + i;
    const uint64_t c0 = LoadLE64(p), c1 = LoadLE64(p + 8), c2 = LoadLE64(p + 16), c3 = LoadLE64(p + 24);
    const uint64_t c4 = LoadLE64(p + 32), c5 = LoadLE64(p + 40), c6 = LoadLE64(p + 48), c7 = LoadLE64(p + 56);
    const uint64_t x23 = c2 ^ c3, x45 = c4 ^ c5, x67 = c6 ^ c7;
    const uint64_t block = (c0 ^ c1) ^ x23 ^ (x45 ^ x67);
    chunk_bit0 ^= (c1 ^ c3) ^ (c5 ^ c7);
    chunk_bit1 ^= x23 ^ x67;
    chunk_bit2 ^= x45 ^ x67;
    lanes ^= block;
    odd_index ^= static_cast<uint32_t>(i) & (0u - Parity64(block));
  }
  odd_index ^= Parity64(chunk_bit0) << 3 | Parity64(chunk_bit1) << 4 | Parity64(chunk_bit2) << 5;
  for (; i + 8 <= n; i += 8) {
    const uint64_t c = LoadLE64(data + i);
    lanes ^= c;
    odd_index ^= static_cast<uint32_t>(i) & (0u - Parity64(c));
  }
  uint32_t column = 0;
  unsigned total = 0;
  for (unsigned j = 0; j < 8; ++j) {
    const uint32_t lane = static_cast<uint32_t>(lanes >> (8 * j)) & 0xFF;
    const unsigned odd = Parity8(lane);
    column ^= lane;
    total ^= odd;
    odd_index ^= j & (0u - odd);
  }
  for (; i < n; ++i) {
    const unsigned odd = Parity8(data[i]);
    column ^= data[i];
    total ^= odd;
    odd_index ^= static_cast<uint32_t>(i) & (0u - odd);
  }
  hamming::Parities p{};
  p.index_bits = IndexBits(n);
  p.unit_bits = 3;
  p.total = total != 0;
  const uint32_t index_mask = p.index_bits >= 32 ? 0xFFFFFFFFu : (1u << p.index_bits) - 1;
  p.line1 = odd_index & index_mask;
  p.line0 = (p.total ? index_mask : 0u) ^ p.line1;
  static const uint32_t kPositionOne[3] = {0xAA, 0xCC, 0xF0};
  for (unsigned y = 0; y < 3; ++y) {
    p.column1 |= Parity8(column & kPositionOne[y]) << y;
    p.column0 |= Parity8(column & ~kPositionOne[y] & 0xFF) << y;
  }
  return p;
}

uint32_t make_ecc_512byte(const uint8_t* data) { return ~Sector24(WideParities(data, 512)) & 0xFFFFFF; }

uint32_t make_ecc_3byte(const uint8_t* data) {
  const hamming::Parities p = WideParities(data, 3);
  const uint32_t w = Line0(p, 1) | Line1(p, 1) << 1 | hamming::Interleave(p.column0, p.column1, 3) << 2 |
                     Line0(p, 0) << 8 | Line1(p, 0) << 9;
  return ~w & 0x3FF;
}

// Word m of a sector is bytes 2m and 2m + 1: word-index bit j is byte-index bit j + 1, word bit positions 0..2
// are byte bit positions, position bit 3 is byte-index bit 0. The layout is therefore the 512-byte one.
uint32_t make_ecc_256word(const uint8_t* sector) { return make_ecc_512byte(sector); }

uint32_t make_ecc_256word(const uint16_t* words) {
  const hamming::Parities p = hamming::Compute(words, 256);
  return ~(hamming::Interleave(p.line0, p.line1, 8) | hamming::Interleave(p.column0, p.column1, 4) << 16) & 0xFFFFFF;
}

void parity_code(uint8_t b, uint32_t* out) {
  for (unsigned i = 0; i < 8; ++i) out[i] = (b >> i) & 1u;
  out[8] = Parity8(b);
}

uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t len) {
  const hamming::Parities p = WideParities(data, len);
  const unsigned rows = len <= 4 ? 2 : 7;
  uint32_t v = 0;
  for (unsigned k = 0; k < rows; ++k) v |= Line0(p, k) << (2 * k) | Line1(p, k) << (2 * k + 1);
  return v | hamming::Interleave(p.column0, p.column1, 3) << 16;
}

void GenerateECCandCRC_512(const uint8_t* data, uint32_t& code, uint8_t& crc) {
  const hamming::Parities p = WideParities(data, 512);
  code = p.column1 | p.line1 << 3 | p.column0 << 16 | p.line0 << 19;
  crc = static_cast<uint8_t>(Crc16Mcrf4xx::Compute(data, 512));
}

}  // namespace codec

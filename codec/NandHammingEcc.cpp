// Line/column-parity (Hamming) codes: the parity core and the 512-byte and YAFFS layouts.
#include "codec/NandHammingEcc.h"

#include <array>

#include "codec/ByteOrder.h"

uint8_t ecc_gen[3];
uint8_t imi_ecc_gen[16];

namespace hamming {
namespace {

constexpr const std::array<uint8_t, 256>& kParity = kByteParity;

// The even-position bits 0, 2, 4, 6 of a byte packed into bits 0..3.
constexpr std::array<uint8_t, 256> MakeEvenBitsTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned packed = 0;
    for (unsigned t = 0; t < 4; ++t) packed |= ((v >> (2 * t)) & 1u) << t;
    table[v] = static_cast<uint8_t>(packed);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kEvenBits = MakeEvenBitsTable();

constexpr std::array<uint8_t, 256> MakeYaffsTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    auto par = [v](unsigned mask) { return static_cast<unsigned>(kParity[v & mask]); };
    table[v] = static_cast<uint8_t>(par(0xF0) << 7 | par(0x0F) << 6 | par(0xCC) << 5 | par(0x33) << 4 | par(0xAA) << 3 |
                                    par(0x55) << 2 | par(0xFF));
  }
  return table;
}
constexpr std::array<uint8_t, 256> kYaffsColumn = MakeYaffsTable();

// Bit k of v (k < 16) moved to bit 2k.
inline uint32_t SpreadToEvenBits(uint32_t v) {
  v = (v | v << 8) & 0x00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0Fu;
  v = (v | v << 2) & 0x33333333u;
  return (v | v << 1) & 0x55555555u;
}

// Bit-position masks of a byte: bit y of the position is 1.
constexpr uint8_t kPositionOne[3] = {0xAA, 0xCC, 0xF0};

inline unsigned Parity64(uint64_t v) {
  v ^= v >> 32;
  v ^= v >> 16;
  v ^= v >> 8;
  return kParity[v & 0xFF];
}

uint8_t IndexBits(size_t n) {
  uint8_t bits = 0;
  while (bits < 32 && (size_t(1) << bits) < n) ++bits;
  return bits;
}

// A message as a stream of bytes. Chunk(i) holds bytes i..i+7 (i a multiple of 8), byte i + (j ^ kLaneFlip) in
// bits 8j..8j+7; Byte(i) is byte i.
struct ByteStream {
  static constexpr unsigned kLaneFlip = 7;
  const uint8_t* data;
  uint64_t Chunk(size_t i) const { return bytes::LoadBE64(data + i); }
  unsigned Byte(size_t i) const { return data[i]; }
};
// 16-bit words by value as the byte stream low, high byte of word 0, low, high byte of word 1, ...
struct WordStream {
  static constexpr unsigned kLaneFlip = 0;
  const uint16_t* words;
  uint64_t Chunk(size_t i) const {
    const uint16_t* w = words + i / 2;
    return uint64_t(w[0]) | uint64_t(w[1]) << 16 | uint64_t(w[2]) << 32 | uint64_t(w[3]) << 48;
  }
  unsigned Byte(size_t i) const { return (words[i / 2] >> (8 * (i & 1))) & 0xFFu; }
};

// What the parities of a byte stream are made of: the XOR of the indices of its odd-parity bytes, the XOR of its
// bytes, the parity of all its bits.
struct ByteSums {
  uint32_t odd_index;
  uint32_t column;
  unsigned total;
};

// Eight bytes a step. The XOR of all 8-byte chunks keeps each byte lane's parities (index bits 0..2, and the
// columns). A 64-byte block adds the XORs of its chunks whose index bit 0, 1, 2 is set (index bits 3..5) and, when
// its bits are odd, its own index (index bits 6 and up); a chunk outside the blocks adds its index when odd.
template <class Stream>
ByteSums Sum(const Stream& s, size_t n) {
  uint64_t lanes = 0, chunk_bit0 = 0, chunk_bit1 = 0, chunk_bit2 = 0;
  uint32_t odd_index = 0;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const uint64_t c0 = s.Chunk(i), c1 = s.Chunk(i + 8), c2 = s.Chunk(i + 16), c3 = s.Chunk(i + 24);
    const uint64_t c4 = s.Chunk(i + 32), c5 = s.Chunk(i + 40), c6 = s.Chunk(i + 48), c7 = s.Chunk(i + 56);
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
    const uint64_t c = s.Chunk(i);
    lanes ^= c;
    odd_index ^= static_cast<uint32_t>(i) & (0u - Parity64(c));
  }
  // Lane j holds the bytes whose index bits 0..2 are j ^ kLaneFlip.
  constexpr uint64_t kLanesWithBit[3] = {0xFF00FF00FF00FF00u, 0xFFFF0000FFFF0000u, 0xFFFFFFFF00000000u};
  for (unsigned b = 0; b < 3; ++b) {
    const uint64_t lanes_with_bit = ((Stream::kLaneFlip >> b) & 1u) ? ~kLanesWithBit[b] : kLanesWithBit[b];
    odd_index ^= Parity64(lanes & lanes_with_bit) << b;
  }
  lanes ^= lanes >> 32;
  lanes ^= lanes >> 16;
  lanes ^= lanes >> 8;
  ByteSums sums{odd_index, static_cast<uint32_t>(lanes & 0xFF), 0};
  sums.total = kParity[sums.column];
  for (; i < n; ++i) {
    const unsigned b = s.Byte(i), odd = kParity[b];
    sums.column ^= b;
    sums.total ^= odd;
    sums.odd_index ^= static_cast<uint32_t>(i) & (0u - odd);
  }
  return sums;
}

Parities Finish(const ByteSums& s, size_t n) {
  Parities p{};
  p.index_bits = IndexBits(n);
  p.unit_bits = 3;
  p.total = s.total != 0;
  const uint32_t index_mask = p.index_bits >= 32 ? 0xFFFFFFFFu : (1u << p.index_bits) - 1;
  // An odd-parity byte adds its index to line1; line0 is what is left of the total parity.
  p.line1 = s.odd_index & index_mask;
  p.line0 = (p.total ? index_mask : 0u) ^ p.line1;
  for (unsigned y = 0; y < 3; ++y) {
    p.column1 |= uint32_t(kParity[s.column & kPositionOne[y]]) << y;
    p.column0 |= uint32_t(kParity[s.column & ~uint32_t(kPositionOne[y]) & 0xFF]) << y;
  }
  return p;
}

}  // namespace

Parities Compute(const uint8_t* data, size_t n) { return Finish(Sum(ByteStream{data}, n), n); }

Parities Compute(const uint16_t* words, size_t n) {
  // Word m is bytes 2m and 2m + 1 of the stream: word-index bit x is byte-index bit x + 1, word position bits 0..2
  // are byte position bits, word position bit 3 is byte-index bit 0.
  const Parities b = Finish(Sum(WordStream{words}, 2 * n), 2 * n);
  Parities p{};
  p.index_bits = IndexBits(n);
  p.unit_bits = 4;
  p.total = b.total;
  p.line0 = b.line0 >> 1;
  p.line1 = b.line1 >> 1;
  p.column0 = b.column0 | (b.line0 & 1u) << 3;
  p.column1 = b.column1 | (b.line1 & 1u) << 3;
  return p;
}

uint32_t Interleave(uint32_t zero, uint32_t one, unsigned count) {
  const uint32_t mask = count >= 16 ? 0xFFFFu : (1u << count) - 1;
  return SpreadToEvenBits(zero & mask) | SpreadToEvenBits(one & mask) << 1;
}

uint32_t Code(const Parities& p) {
  return Interleave(p.line0, p.line1, p.index_bits) | Interleave(p.column0, p.column1, p.unit_bits)
                                                          << (2 * p.index_bits);
}

uint8_t YaffsColumnParity(uint8_t value) { return kYaffsColumn[value]; }

}  // namespace hamming

namespace {

void Code512(const uint8_t* data, uint8_t* out) {
  const uint32_t code = hamming::Code(hamming::Compute(data, 512));
  out[0] = static_cast<uint8_t>(code);
  out[1] = static_cast<uint8_t>(code >> 8);
  out[2] = static_cast<uint8_t>(code >> 16);
}

// Fields of one YAFFS stream, and where bytes 8-13 of the spare image take their bit pairs from.
enum YaffsField : uint8_t { kZero, kLp, kLpp, kCp };
struct YaffsSlot {
  YaffsField field;
  uint8_t bit;
};
constexpr YaffsSlot kYaffsLayout[6][4] = {
    {{kLpp, 4}, {kLpp, 3}, {kLpp, 2}, {kLpp, 1}}, {{kLpp, 0}, {kCp, 6}, {kCp, 4}, {kCp, 2}},
    {{kLp, 1}, {kLp, 0}, {kCp, 7}, {kCp, 5}},     {{kCp, 3}, {kLpp, 7}, {kLpp, 6}, {kLpp, 5}},
    {{kZero, 0}, {kZero, 0}, {kLp, 7}, {kLp, 6}}, {{kLp, 5}, {kLp, 4}, {kLp, 3}, {kLp, 2}},
};
constexpr unsigned kYaffsFirstByte = 8;

// The stream's fields by YaffsField.
struct YaffsValues {
  uint32_t field[4];
  unsigned Bit(const YaffsSlot& slot) const { return (field[slot.field] >> slot.bit) & 1u; }
};

YaffsValues Yaffs(const uint8_t* stream) {
  const hamming::Parities p = hamming::Compute(stream, 256);
  // The column-parity byte of the stream: its column pairs above bit 1, the total parity in bit 0.
  const uint32_t cp = hamming::Interleave(p.column0, p.column1, 3) << 2 | (p.total ? 1u : 0u);
  return YaffsValues{{0, p.line1, p.line0, cp}};
}

}  // namespace

void EccGen3(const uint8_t* data, bool inv) {
  Code512(data, ecc_gen);
  if (inv)
    for (auto& b : ecc_gen) b = static_cast<uint8_t>(~b);
}

void make_ecc_512(const uint8_t* data) {
  Code512(data, ecc_gen);
  const uint8_t b0 = ecc_gen[0];
  ecc_gen[0] = static_cast<uint8_t>((b0 & 0xF0) | (b0 & 0x05) << 1 | (b0 & 0x0A) >> 1);
}

void EccGen_S(const uint8_t* data, uint8_t* ecc) {
  Code512(data, ecc);
  for (unsigned i = 0; i < 3; ++i) ecc[i] = static_cast<uint8_t>(~ecc[i]);
}

void stream_split(const uint8_t* words, uint8_t* odd, uint8_t* even) {
  for (unsigned k = 0; k < 256; ++k) {
    const uint16_t w = bytes::LoadLE16(words + 2 * k);
    const uint8_t lo = static_cast<uint8_t>(w), hi = static_cast<uint8_t>(w >> 8);
    even[k] = static_cast<uint8_t>(hamming::kEvenBits[lo] | hamming::kEvenBits[hi] << 4);
    odd[k] = static_cast<uint8_t>(hamming::kEvenBits[lo >> 1] | hamming::kEvenBits[hi >> 1] << 4);
  }
}

void yaffs_ECCCalculate(const uint8_t* s0, const uint8_t* s1, uint8_t* spare) {
  const YaffsValues v0 = Yaffs(s0), v1 = Yaffs(s1);
  for (unsigned i = 0; i < 16; ++i) spare[i] = 0xFF;
  for (unsigned byte = 0; byte < 6; ++byte) {
    unsigned out = 0;
    for (unsigned slot = 0; slot < 4; ++slot) {
      const YaffsSlot& s = kYaffsLayout[byte][slot];
      out |= v0.Bit(s) << (7 - 2 * slot) | v1.Bit(s) << (6 - 2 * slot);
    }
    spare[kYaffsFirstByte + byte] = static_cast<uint8_t>(out);
  }
}

void EccGen_IMI6B(const uint8_t* words, uint8_t* spare) {
  uint8_t odd[256], even[256];
  stream_split(words, odd, even);
  yaffs_ECCCalculate(odd, even, spare);
}

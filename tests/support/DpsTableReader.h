// The DPS boot table as its format lays it out, and the spare-area codes written next to it, written apart from
// the module's writers: little-endian 32-bit fields at page offsets (52, 68, entry j at 96 + 48 j, past byte 512
// moved by the spare bytes of sector 0), and plain bit-by-bit models of the Hamming codes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kit::dps_reader {

constexpr uint32_t kGapBlock = 52;
constexpr uint32_t kBadCount = 68;

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Page offset of entry j's first byte.
inline uint32_t EntryAt(unsigned j, uint32_t shift) {
  const uint32_t e = 96 + 48 * j;
  return e <= 512 ? e : e + shift;
}
inline uint32_t EntryKind(const uint8_t* page, unsigned j, uint32_t shift) { return Le32(page + EntryAt(j, shift) + 4); }
inline uint32_t EntryBlock(const uint8_t* page, unsigned j, uint32_t shift) {
  return Le32(page + EntryAt(j, shift) + 8);
}

// Writes a table into a page: signature, the two fields, and each entry's kind and block.
struct Table {
  bool signature = true;
  uint32_t gap_block = 0;
  uint32_t bad_count = 0xAAAA5555u;
  std::array<uint32_t, 16> kind{};
  std::array<uint32_t, 16> block{};
  void WriteTo(uint8_t* page, uint32_t shift) const {
    if (signature) PutLe32(page, 0x400DB1B1u);
    PutLe32(page + kGapBlock, gap_block);
    PutLe32(page + kBadCount, bad_count);
    for (unsigned j = 0; j < 16; ++j) {
      PutLe32(page + EntryAt(j, shift) + 4, kind[j]);
      PutLe32(page + EntryAt(j, shift) + 8, block[j]);
    }
  }
};

// Parity (0/1) of the bits of n bytes for which pick(byte index, bit position) holds.
inline unsigned ParityOf(const uint8_t* data, unsigned n, const std::function<bool(unsigned, unsigned)>& pick) {
  unsigned p = 0;
  for (unsigned i = 0; i < n; ++i)
    for (unsigned b = 0; b < 8; ++b)
      if (pick(i, b)) p ^= (data[i] >> b) & 1u;
  return p;
}

// The 24-bit code of 256 little-endian words: bits 2j / 2j + 1 = word-index bit j 0 / 1, bits 16 + 2k / 17 + 2k
// = bit position k 0 / 1, complemented.
inline uint32_t PlainWordCode(const uint8_t* sector) {
  uint32_t v = 0;
  for (unsigned j = 0; j < 8; ++j)
    for (unsigned one = 0; one < 2; ++one)
      v |= ParityOf(sector, 512, [&](unsigned i, unsigned) { return ((i / 2 >> j) & 1u) == one; }) << (2 * j + one);
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned one = 0; one < 2; ++one)
      v |= ParityOf(sector, 512, [&](unsigned i, unsigned b) { return (((b + 8 * (i % 2)) >> k) & 1u) == one; })
           << (16 + 2 * k + one);
  return ~v & 0xFFFFFFu;
}

// The 24-bit code of 512 bytes: bits 2(j-1) / +1 = byte-index bit j 0 / 1 (j = 1..8), bits 16 + 2k / 17 + 2k =
// bit position k 0 / 1, bits 22 / 23 = even / odd bytes; complemented.
inline uint32_t PlainByteCode(const uint8_t* data) {
  uint32_t v = 0;
  for (unsigned j = 1; j <= 8; ++j)
    for (unsigned one = 0; one < 2; ++one)
      v |= ParityOf(data, 512, [&](unsigned i, unsigned) { return ((i >> j) & 1u) == one; }) << (2 * (j - 1) + one);
  for (unsigned k = 0; k < 3; ++k)
    for (unsigned one = 0; one < 2; ++one)
      v |= ParityOf(data, 512, [&](unsigned, unsigned b) { return ((b >> k) & 1u) == one; }) << (16 + 2 * k + one);
  for (unsigned one = 0; one < 2; ++one)
    v |= ParityOf(data, 512, [&](unsigned i, unsigned) { return (i & 1u) == one; }) << (22 + one);
  return ~v & 0xFFFFFFu;
}

// The 10-bit code of 3 bytes: bits 0 / 1 = byte-index bit 1 0 / 1, bits 2 + 2k / 3 + 2k = bit position k 0 / 1,
// bits 8 / 9 = byte-index bit 0 0 / 1; complemented, bits 10..15 zero.
inline uint32_t PlainThreeByteCode(const uint8_t* data) {
  uint32_t v = 0;
  for (unsigned one = 0; one < 2; ++one) {
    v |= ParityOf(data, 3, [&](unsigned i, unsigned) { return ((i >> 1) & 1u) == one; }) << one;
    v |= ParityOf(data, 3, [&](unsigned i, unsigned) { return (i & 1u) == one; }) << (8 + one);
    for (unsigned k = 0; k < 3; ++k)
      v |= ParityOf(data, 3, [&](unsigned, unsigned b) { return ((b >> k) & 1u) == one; }) << (2 + 2 * k + one);
  }
  return ~v & 0x3FFu;
}

// The t = 8 BCH code of len bytes (len even) as 14 bytes, bit by bit: the message as 16-bit little-endian words
// from bit 15 down, complemented, highest power first; the remainder of m(x) x^104 by the generator (its text,
// coefficient of x^0 first), complemented; V = R' * 2^24 + 0xFF * 2^16 cut into seven 16-bit pieces from the
// top, each low byte first.
inline std::array<uint8_t, 14> PlainBch8(const uint8_t* msg, size_t len) {
  static const char* const g =
      "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
  constexpr unsigned kD = 104;
  std::vector<uint8_t> reg(kD, 0);  // reg[i]: coefficient of x^i
  for (size_t w = 0; w + 1 < len; w += 2) {
    const unsigned word = msg[w] | msg[w + 1] << 8;
    for (int b = 15; b >= 0; --b) {
      const uint8_t fb = static_cast<uint8_t>((((word >> b) & 1u) ^ 1u) ^ reg[kD - 1]);
      for (unsigned i = kD - 1; i > 0; --i) reg[i] = static_cast<uint8_t>(reg[i - 1] ^ (fb & (g[i] == '1')));
      reg[0] = static_cast<uint8_t>(fb & (g[0] == '1'));
    }
  }
  auto v_bit = [&](unsigned n) -> unsigned {
    if (n >= 24) return reg[n - 24] ^ 1u;
    return n >= 16 ? 1u : 0u;
  };
  std::array<uint8_t, 14> out{};
  for (unsigned k = 0; k < 7; ++k) {
    const unsigned lo = 112 - 16 * k;
    for (unsigned i = 0; i < 8; ++i) {
      out[2 * k] = static_cast<uint8_t>(out[2 * k] | v_bit(lo + i) << i);
      out[2 * k + 1] = static_cast<uint8_t>(out[2 * k + 1] | v_bit(lo + 8 + i) << i);
    }
  }
  return out;
}

inline uint32_t Le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// Block value moved up past every bad block at or below it (ascending), the skip translation from block 0.
inline uint32_t SkipUp(uint32_t value, const std::vector<uint32_t>& bad_ascending) {
  for (uint32_t b : bad_ascending)
    if (b <= value) ++value;
  return value;
}
// The j-th good block counted down from the top of a chip of `blocks` blocks (0 = the highest good one).
inline uint32_t GoodFromTop(uint32_t j, uint32_t blocks, const std::vector<uint32_t>& bad) {
  for (uint32_t b = blocks; b-- > 0;) {
    bool is_bad = false;
    for (uint32_t x : bad) is_bad = is_bad || x == b;
    if (!is_bad && j-- == 0) return b;
  }
  return 0xFFFFFFFFu;
}

}  // namespace kit::dps_reader

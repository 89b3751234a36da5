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

// Position masks of a unit: bit y of the position is 1.
constexpr uint16_t kPositionOne[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};

inline unsigned Parity16(uint32_t v) { return kParity[v & 0xFF] ^ kParity[(v >> 8) & 0xFF]; }

uint8_t IndexBits(size_t n) {
  uint8_t bits = 0;
  while (bits < 32 && (size_t(1) << bits) < n) ++bits;
  return bits;
}

Parities Finish(uint32_t odd_index_xor, unsigned total, uint32_t column_xor, size_t n, uint8_t unit_bits) {
  Parities p{};
  p.index_bits = IndexBits(n);
  p.unit_bits = unit_bits;
  p.total = total != 0;
  const uint32_t index_mask = p.index_bits >= 32 ? 0xFFFFFFFFu : (1u << p.index_bits) - 1;
  // An odd-parity unit adds its index to line1; line0 is what is left of the total parity.
  p.line1 = odd_index_xor & index_mask;
  p.line0 = (p.total ? index_mask : 0u) ^ p.line1;
  const uint32_t unit_mask = (1u << (1u << unit_bits)) - 1;
  for (unsigned y = 0; y < unit_bits; ++y) {
    p.column1 |= Parity16(column_xor & kPositionOne[y] & unit_mask) << y;
    p.column0 |= Parity16(column_xor & ~uint32_t(kPositionOne[y]) & unit_mask) << y;
  }
  return p;
}

}  // namespace

Parities Compute(const uint8_t* data, size_t n) {
  uint32_t acc = 0, x = 0;
  unsigned total = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    const unsigned odd = kParity[b];
    x ^= b;
    total ^= odd;
    acc ^= static_cast<uint32_t>(i) & (0u - odd);
  }
  return Finish(acc, total, x, n, 3);
}

Parities Compute(const uint16_t* words, size_t n) {
  uint32_t acc = 0, x = 0;
  unsigned total = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t w = words[i];
    const unsigned odd = Parity16(w);
    x ^= w;
    total ^= odd;
    acc ^= static_cast<uint32_t>(i) & (0u - odd);
  }
  return Finish(acc, total, x, n, 4);
}

uint32_t Interleave(uint32_t zero, uint32_t one, unsigned count) {
  uint32_t out = 0;
  for (unsigned k = 0; k < count && k < 16; ++k)
    out |= ((zero >> k) & 1u) << (2 * k) | ((one >> k) & 1u) << (2 * k + 1);
  return out;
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

struct YaffsValues {
  uint32_t lp, lpp, cp;
  unsigned Bit(const YaffsSlot& slot) const {
    switch (slot.field) {
      case kLp:
        return (lp >> slot.bit) & 1u;
      case kLpp:
        return (lpp >> slot.bit) & 1u;
      case kCp:
        return (cp >> slot.bit) & 1u;
      case kZero:
        break;
    }
    return 0;
  }
};

YaffsValues Yaffs(const uint8_t* stream) {
  const hamming::Parities p = hamming::Compute(stream, 256);
  // The column-parity byte of the stream: its column pairs above bit 1, the total parity in bit 0.
  const uint32_t cp = hamming::Interleave(p.column0, p.column1, 3) << 2 | (p.total ? 1u : 0u);
  return YaffsValues{p.line1, p.line0, cp};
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

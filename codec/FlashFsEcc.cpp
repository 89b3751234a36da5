// The FlashFX and Monahans sector codes: packings of the line/column parities of the parity core.
#include "codec/FlashFsEcc.h"

#include "codec/ByteOrder.h"
#include "codec/NandHammingEcc.h"

namespace codec {
namespace {

// Turns the parities of hamming::Compute into the byte layouts of several flash file systems, and
// adds three codes with arithmetic of their own: CalculateChecksumI4, mphalnand_ECCCalculate and
// CalculateECC_SpareArea. The parity-based functions differ in how they order the data, which bit
// of a pair comes first and whether the result is complemented. ECC_Monahans_2_3BByte builds on
// Byte256Swap and Compute256. No state is kept between calls.
constexpr unsigned kDclIndexBits = 13;
constexpr unsigned kMonSectorWords = 256;

// Index-bit parities widened to `bits` bits: beyond the message's index bits every unit is on the "0" side.
void WidenLines(const hamming::Parities& p, unsigned bits, uint32_t* zero, uint32_t* one) {
  // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case for a full mask.
  const uint32_t reached = p.index_bits >= 32 ? 0xFFFFFFFFu : (1u << p.index_bits) - 1;
  const uint32_t wanted = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  *zero = (p.line0 & reached) | (p.total ? wanted & ~reached : 0u);
  *one = p.line1 & reached;
}

}  // namespace

uint32_t DclEccGenerate(const uint8_t* data, uint32_t n) {
  const hamming::Parities p = hamming::Compute(data, n);
  uint32_t zero = 0, one = 0;
  WidenLines(p, kDclIndexBits, &zero, &one);
  const uint32_t code = hamming::Interleave(p.column0, p.column1, 3) |
                        hamming::Interleave(zero, one, kDclIndexBits) << 6;
  return ~code;
}

void ECC_Monahans_6BYTE(const uint8_t* src, uint8_t* out, uint8_t type) {
  if (type != 1 && type != 2) return;
  uint8_t lane[2][kMonSectorWords];
  for (unsigned k = 0; k < kMonSectorWords; ++k) {
    const unsigned lo = type == 1 ? src[2 * k] : src[2 * k + 1];
    const unsigned hi = type == 1 ? src[2 * k + 1] : src[2 * k];
    // Type 2 differs only in which byte becomes the low half. A word of 0x0006 has bits 1 and 2
    // set, which gives even = 2 (c = 1) and odd = 1 (c = 0).
    const unsigned word = lo | hi << 8;
    unsigned even = 0, odd = 0;
    for (unsigned c = 0; c < 8; ++c) {
      even |= ((word >> (2 * c)) & 1u) << c;
      odd |= ((word >> (2 * c + 1)) & 1u) << c;
    }
    lane[0][k] = static_cast<uint8_t>(even);
    lane[1][k] = static_cast<uint8_t>(odd);
  }
  const hamming::Parities p0 = hamming::Compute(lane[0], kMonSectorWords);
  const hamming::Parities p1 = hamming::Compute(lane[1], kMonSectorWords);
  // Here a pair joins the two lanes for one parity, not the two sides of one index bit. The fields
  // take 6 + 16 + 6 + 16 = 44 bits, so each is widened to 64 bits before its shift; the last would
  // lose its top bits in 32.
  const uint64_t code = uint64_t(hamming::Interleave(p0.column0, p1.column0, 3)) |
                        uint64_t(hamming::Interleave(p0.line0, p1.line0, 8)) << 6 |
                        uint64_t(hamming::Interleave(p0.column1, p1.column1, 3)) << 22 |
                        uint64_t(hamming::Interleave(p0.line1, p1.line1, 8)) << 28;
  for (unsigned i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(code >> (8 * i));
}

void Compute256(const uint8_t* data, uint8_t* out) {
  const hamming::Parities p = hamming::Compute(data, 256);
  out[0] = static_cast<uint8_t>(~hamming::Interleave(p.line0 >> 4, p.line1 >> 4, 4));
  out[1] = static_cast<uint8_t>(~hamming::Interleave(p.line0, p.line1, 4));
  // The shift leaves bits 0 and 1 zero, and the complement then turns them into ones.
  out[2] = static_cast<uint8_t>(~(hamming::Interleave(p.column0, p.column1, 3) << 2));
}

void Byte256Swap(uint8_t* data) {
  for (unsigned i = 0; i < 256; i += 2) {
    const uint8_t a = data[i];
    data[i] = data[i + 1];
    data[i + 1] = a;
  }
}

void ECC_Monahans_2_3BByte(const uint8_t* src, uint8_t* out) {
  uint8_t half[256];
  for (unsigned h = 0; h < 2; ++h) {
    // The swap works in place, so it runs on a copy and leaves the caller's sector alone.
    for (unsigned i = 0; i < 256; ++i) half[i] = src[256 * h + i];
    Byte256Swap(half);
    Compute256(half, out + 3 * h);
  }
}

uint32_t CalculateChecksumI4(const uint8_t* data, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 4 <= n; i += 4)
    sum += uint32_t(data[i + 1]) << 16 | uint32_t(data[i]) << 8 | data[i + 2];
  while ((sum >> 16) != 0) sum = (sum & 0xFFFFu) | (sum >> 16);
  // One fold already brings the sum to 16 bits. Bytes 01 02 03 00 sum to 0x020103, fold to 0x0103
  // and give 0xFFFFFEFC.
  return ~sum;
}

uint16_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t n) {
  uint8_t x = 0;
  uint32_t q = 0;
  for (uint32_t i = 0; i < n; ++i) {
    x ^= data[i];
    if (hamming::kByteParity[data[i]] != 0) q ^= i;
  }
  auto bit = [x](unsigned k) { return (x >> k) & 1u; };
  // Each bit of x feeds a different set of at least two of the four parities: bit 0 alone gives
  // 13, bit 1 gives 7, bit 7 gives 3. A single changed bit therefore shows which position it had.
  const uint32_t c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
  const uint32_t c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
  const uint32_t c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
  const uint32_t c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
  return static_cast<uint16_t>(c0 | c1 << 1 | c2 << 2 | c3 << 3 | q << 4);
}

void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* out, uint8_t type) {
  if (type != 1 && type != 2) return;
  hamming::Parities p = hamming::Compute(data, 512);
  if (type == 2) {
    // Byte i read as byte i XOR 1: index bit 0 changes sides.
    const uint32_t low0 = p.line0 & 1u, low1 = p.line1 & 1u;
    // Exchanging the two parities of index bit 0 has the same effect as swapping the bytes of
    // every pair, without copying the data. Both old bits are read first because this line
    // overwrites one of them.
    p.line0 = (p.line0 & ~1u) | low1;
    p.line1 = (p.line1 & ~1u) | low0;
  }
  out[0] = static_cast<uint8_t>((p.column0 & 0x7u) | ((p.line0 & 0x1Fu) << 3));
  out[1] = static_cast<uint8_t>((p.column1 & 0x7u) | ((p.line1 & 0x1Fu) << 3));
  out[2] = static_cast<uint8_t>(((p.line0 >> 5) & 0xFu) | (((p.line1 >> 5) & 0xFu) << 4));
}

void CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t len) {
  uint32_t code = 0;
  const uint32_t n = len / 4 * 4;
  // The 1 added to the bit number lets bit 0 of byte 0 count too. Bit 1 of byte 1 is k = 9 and
  // contributes 10 * 0xFFFF = 0x9FFF6, stored as F6 FF 09 00.
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t v = data[i], bit = 0; v != 0; v >>= 1, ++bit)
      if (v & 1u) code ^= (8u * i + bit + 1u) * 0xFFFFu;
  bytes::StoreLE32(out, code);
}

}  // namespace codec

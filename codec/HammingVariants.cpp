// Hamming-style layouts: the i.MX, DPS, Voicemate2 and Lexmark packings of the line/column parities.
#include "codec/HammingVariants.h"

#include "codec/Crc.h"

namespace codec {
namespace {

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

uint32_t make_ecc_512byte(const uint8_t* data) { return ~Sector24(hamming::Compute(data, 512)) & 0xFFFFFF; }

uint32_t make_ecc_3byte(const uint8_t* data) {
  const hamming::Parities p = hamming::Compute(data, 3);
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
  out[8] = hamming::kByteParity[b];
}

uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t len) {
  const hamming::Parities p = hamming::Compute(data, len);
  const unsigned rows = len <= 4 ? 2 : 7;
  uint32_t v = 0;
  for (unsigned k = 0; k < rows; ++k) v |= Line0(p, k) << (2 * k) | Line1(p, k) << (2 * k + 1);
  return v | hamming::Interleave(p.column0, p.column1, 3) << 16;
}

void GenerateECCandCRC_512(const uint8_t* data, uint32_t& code, uint8_t& crc) {
  const hamming::Parities p = hamming::Compute(data, 512);
  code = p.column1 | p.line1 << 3 | p.column0 << 16 | p.line0 << 19;
  crc = static_cast<uint8_t>(Crc16Mcrf4xx::Compute(data, 512));
}

void calculate_ecc_256(const uint8_t* chunk, uint16_t* c1, uint16_t* c2) {
  const hamming::Parities p = hamming::Compute(chunk, 256);
  *c1 = static_cast<uint16_t>((p.column1 & 0x7u) | (p.line1 & 0xFFu) << 3);
  *c2 = static_cast<uint16_t>((p.column0 & 0x7u) | (p.line0 & 0xFFu) << 3);
}

}  // namespace codec

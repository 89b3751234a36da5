// Line/column-parity (Hamming) codes of NAND sectors.
//
// The parity core computes, once per message of n units (bytes, or 16-bit words taken by value), the parity of
// the data bits selected by each address bit: for every unit-index bit x the parity over the units whose index
// bit x is 0 and over those where it is 1 (line parities), and for every bit-within-unit bit y the parity over
// the bits whose position bit y is 0 and where it is 1 (column parities). Each Hamming-style layout is a small
// packing of these bits.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace hamming {

// Parity (0 or 1) of every byte value.
constexpr std::array<uint8_t, 256> MakeByteParityTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned p = 0;
    for (unsigned b = v; b != 0; b >>= 1) p ^= b & 1u;
    table[v] = static_cast<uint8_t>(p);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> kByteParity = MakeByteParityTable();

struct Parities {
  uint32_t line0;      // bit x: parity of the data bits of the units whose index bit x is 0
  uint32_t line1;      // bit x: ... index bit x is 1
  uint32_t column0;    // bit y: parity of the data bits whose position-in-unit bit y is 0
  uint32_t column1;    // bit y: ... position bit y is 1
  uint8_t index_bits;  // index address bits of the message: ceil(log2(n))
  uint8_t unit_bits;   // position address bits of a unit: 3 for bytes, 4 for 16-bit words
  bool total;          // parity of all data bits
};

// The parities of n bytes / n 16-bit words (by value), eight bytes a step. n up to 2^24.
Parities Compute(const uint8_t* data, size_t n);
Parities Compute(const uint16_t* words, size_t n);

// Bits 2k and 2k+1 of the result are bit k of zero and of one, for k < count: the usual pairing of the
// "address bit = 0" and "address bit = 1" parities.
uint32_t Interleave(uint32_t zero, uint32_t one, unsigned count);

// The 24-bit code of a 512-byte sector (22 bits for 256 bytes) in the common layout: code bits 0.. are the
// interleaved line pairs of index bits 0.., followed by the interleaved column pairs of position bits 0..2.
uint32_t Code(const Parities& p);

// The YAFFS column-parity byte of a byte value (bit 7 parity of bits 4-7, bit 6 of bits 0-3, bit 5 of bits 2, 3,
// 6, 7, bit 4 of bits 0, 1, 4, 5, bit 3 of the odd bits, bit 2 of the even bits, bit 1 zero, bit 0 of all).
uint8_t YaffsColumnParity(uint8_t value);

}  // namespace hamming

// Result buffer of EccGen3 and make_ecc_512; the caller copies it out before the next call.
extern uint8_t ecc_gen[3];
// Spare image buffer of the 16-bit encoders; nothing in the module uses it.
extern uint8_t imi_ecc_gen[16];

// The code of the 512 bytes at data into ecc_gen (byte 0 = index bits 0-3, byte 1 = 4-7, byte 2 = index bit 8 and
// the column pairs); complemented when inv (erased data then gives FF FF FF).
void EccGen3(const uint8_t* data, bool inv);
// The same code, never complemented, with the two bits of the index pairs 0 and 1 exchanged in byte 0.
void make_ecc_512(const uint8_t* data);
// EccGen3 with inv set, into the caller's 3 bytes.
void EccGen_S(const uint8_t* data, uint8_t* ecc);
// 256 16-bit words, little-endian in memory (words[2k] = bits 0-7 of word k): odd[k] = bits 1, 3, .., 15 of word
// k, even[k] = bits 0, 2, .., 14.
void stream_split(const uint8_t* words, uint8_t* odd, uint8_t* even);
// The YAFFS values of two 256-byte streams interleaved into a 16-byte spare image (stream 0 in bits 7, 5, 3, 1,
// stream 1 in bits 6, 4, 2, 0 of bytes 8-13; the other bytes 0xFF).
void yaffs_ECCCalculate(const uint8_t* s0, const uint8_t* s1, uint8_t* spare);
// stream_split of 256 words, then yaffs_ECCCalculate of the odd and even streams.
void EccGen_IMI6B(const uint8_t* words, uint8_t* spare);

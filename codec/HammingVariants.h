// Line/column-parity (Hamming) layouts of the spare-area codes, on the parities of codec/NandHammingEcc.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/NandHammingEcc.h"

namespace codec {

// Stores the low 24 bits of v as 3 bytes, bits 0-7 first.
inline void StoreLE24(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
}

// The i.MX 512-byte code, complemented (24 bits): bits 2(j-1), 2(j-1)+1 = the index-bit-j pair (j = 1..8),
// bits 16.. = the column pairs, bits 22, 23 = the even / odd byte pair (index bit 0).
uint32_t make_ecc_512byte(const uint8_t* data);
// The i.MX code of 3 spare bytes, bits 0-9 complemented: bits 0, 1 = index bit 1 pair, bits 2..7 = the column
// pairs, bits 8, 9 = index bit 0 pair. Stored low byte first.
uint32_t make_ecc_3byte(const uint8_t* data);
// The code of 256 16-bit words, complemented (24 bits): bits 2j, 2j+1 = the word-index pairs (j = 0..7), bits
// 16 + 2k, 17 + 2k = the pairs of bit position k (0..3). The sector form reads word m as bytes 2m (low) and 2m + 1;
// the word form takes the words by value.
uint32_t make_ecc_256word(const uint8_t* sector);
uint32_t make_ecc_256word(const uint16_t* words);
// out[i] = bit i of b (i = 0..7), out[8] = the parity of b.
void parity_code(uint8_t b, uint32_t* out);

// The Voicemate2 checksum of len bytes, not complemented: bits 2k, 2k+1 = the index-bit-k pair (k = 0..6; only
// k = 0, 1 for len <= 4), bits 16 + 2j, 17 + 2j = the column pairs; all other bits 0.
uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t len);

// The Lexmark 32-bit code of 512 bytes (bits 0-2 the "position bit = 1" parities, 3-11 "index bit = 1", 16-18
// "position bit = 0", 19-27 "index bit = 0"; not complemented) and the low byte of their CRC-16/MCRF4XX.
void GenerateECCandCRC_512(const uint8_t* data, uint32_t& code, uint8_t& crc);

// The code of a 256-byte chunk in two 11-bit halves (bit address a = 8 x byte + bit, bit 0 the least
// significant): bit j of c1 is the parity of the chunk's bits whose address has bit j set, bit j of c2 of those
// whose address has it clear; bits 11..15 zero. Not complemented.
void calculate_ecc_256(const uint8_t* chunk, uint16_t* c1, uint16_t* c2);

}  // namespace codec

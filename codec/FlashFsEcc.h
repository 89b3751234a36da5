// Line/column-parity (Hamming) codes of the flash-file-system schemes, on the parity core of
// codec/NandHammingEcc.h.
#pragma once
#include <cstdint>

namespace codec {

// The FlashFX code of n bytes, complemented: bits 2j, 2j + 1 = NOT the pair of bit-in-byte bit j (j = 0..2, "bit = 0"
// first), bits 6 + 2k, 7 + 2k = NOT the pair of byte-index bit k (k = 0..12). Index bits the message does not reach
// take every byte on their "0" side. n = 0 gives 0xFFFFFFFF; n at most 2^24.
uint32_t DclEccGenerate(const uint8_t* data, uint32_t n);

// The Monahans 48-bit code of a 512-byte sector into out[0..5], least significant byte first, not complemented. The
// sector is 256 16-bit words (type 1: low byte first, type 2: high byte first); each word's even bits (lane 0) and
// odd bits (lane 1) form two 256-byte streams, column c = bit position / 2. Code bit 2j + h = the lane-h parity of
// column bit j = 0 (j = 0..2), 6 + 2j + h of word-index bit j = 0 (j = 0..7), 22 + 2j + h of column bit j = 1,
// 28 + 2j + h of word-index bit j = 1; bits 44..47 are 0. Any other type leaves out as it is.
void ECC_Monahans_6BYTE(const uint8_t* src, uint8_t* out, uint8_t type);

// The 3-byte code of 256 bytes into out[0..2], complemented: byte 0 bits 2(j - 4), 2(j - 4) + 1 = the pair of
// byte-index bit j (j = 4..7, "bit = 0" first), byte 1 bits 2j, 2j + 1 = the pair of index bit j (j = 0..3), byte 2
// bits 2j + 2, 2j + 3 = the pair of bit-in-byte bit j (j = 0..2), bits 0 and 1 set.
void Compute256(const uint8_t* data, uint8_t* out);
// Exchanges the bytes of each of the 128 pairs of 256 bytes, in place.
void Byte256Swap(uint8_t* data);
// The six code bytes of a 512-byte sector: Compute256 of each half with its byte pairs exchanged, half 0 at out[0..2],
// half 1 at out[3..5]. The sector is not changed.
void ECC_Monahans_2_3BByte(const uint8_t* src, uint8_t* out);

// The ICERA header checksum of n bytes: per whole group of four bytes b0 b1 b2 b3 the sum gains
// b1 * 65536 + b0 * 256 + b2 (b3 unused, a trailing partial group ignored); the sum folded into 16 bits by OR-ing its
// halves while bits above 15 are set; the result is its complement (the upper half always 0xFFFF).
uint32_t CalculateChecksumI4(const uint8_t* data, uint32_t n);
// The ICERA 16-bit chunk code: bits 0..3 four parities of the XOR x of all bytes (x0^x1^x5^x6^x7, x1^x3^x4^x7,
// x0^x1^x2^x4^x6, x0^x2^x3^x5), bits 4.. the XOR of the indices of the bytes of odd parity. n at most 4096.
uint16_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t n);

// The Motorola table code of a 512-byte sector into out[0..2], not complemented: byte 0 bits 0-2 = the parities of
// bit-in-byte bits 0-2 = 0, bits 3-7 of byte-index bits 0-4 = 0; byte 1 the same for "= 1"; byte 2 bits 0-3 =
// byte-index bits 5-8 = 0, bits 4-7 the same for "= 1". Type 2 takes the bytes of every pair exchanged (byte i as
// byte i XOR 1), type 1 in order; any other type leaves out as it is.
void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* out, uint8_t type);

// The HCC EFFS spare code of the len / 4 whole 32-bit words at data, stored little-endian in out[0..3]: the
// exclusive-or, over every 1 bit k (k = 8 * byte index + bit, bit 0 the least significant), of (k + 1) * 0xFFFF
// modulo 2^32. All-zero data gives 0.
void CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t len);

}  // namespace codec

// The BCM5892 software sector code: a packing of the line/column parities of codec/NandHammingEcc.h.
#pragma once
#include <cstdint>

namespace codec {

// The plain (not complemented) code of n bytes, n at most 512: bits 0..2 = the "bit = 1" parities of bit-in-byte
// bits 0..2, bits 3..11 = the "bit = 1" parities of byte-index bits 0..8, bits 12..14 and 15..23 the same for
// "bit = 0"; bits 24..31 are 0. Index bits the message does not reach take every byte on their "0" side; bytes
// beyond 512 are not looked at. Erased (all 0xFF) and all-zero sectors give 0.
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t n);

}  // namespace codec

// The special bad-block mark table read as the algorithm reads it, written from the BBMARK_CMP_E definition
// (apart from the module's own mark check): codes 1/2 compare the whole word, 3/4 the low byte, 5/6 the high
// byte against erased; odd codes AND a position's result into the running mask of sockets whose mark says bad,
// even codes OR it in; the first coded entry sets the mask; after an odd entry the evaluation stops as soon as
// the mask is empty; 15 ends the table; anything else is not compared.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kit {

// spare[s][i] is spare word i of socket s (on an 8-bit device the byte in the low half, the high half 0xFF);
// a word beyond a socket's vector is erased.
using SpareWords = std::array<std::vector<uint16_t>, 4>;

// The sockets (bit d = DUT d) the table calls bad, reading at most max_entries entries.
uint8_t MarkedBad(const uint16_t* table, uint32_t max_entries, const SpareWords& spare);

// An 8-bit device's spare area of `bytes` bytes as words: erased, the byte 0x00 at each marked position.
std::vector<uint16_t> Spare8(std::initializer_list<uint32_t> marked_bytes, uint32_t bytes = 64);
std::vector<uint16_t> Spare8(const std::vector<uint32_t>& marked_bytes, uint32_t bytes = 64);

// The table up to and including its end code, at most max_entries entries; empty for no table.
std::vector<uint16_t> TableUpToEnd(const uint16_t* table, uint32_t max_entries);

}  // namespace kit

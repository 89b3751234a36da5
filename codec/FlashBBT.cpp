// The two-bits-per-block bad-block table.
#include "codec/FlashBBT.h"

namespace codec {
namespace FlashBBT {

// Keeps the bad-block table in a buffer the caller owns. Clear makes it ready, MarkBad clears a
// block's pair with the mask from ParseBlockNum, and Pair and ReadBad decode the pairs again.
// WriteSignature and HasSignature handle the marker and version that tell the main copy from the
// mirror.
const uint8_t table1[8] = {'B', 'b', 't', '0', kVersion, 0xFF, 0xFF, 0xFF};
const uint8_t table0[8] = {'1', 't', 'b', 'B', kVersion, 0xFF, 0xFF, 0xFF};

void ParseBlockNum(uint32_t b, uint32_t& byteIndex, uint32_t& mask) {
  byteIndex = b / 4;
  // Block 6 lies in byte 1 at shift 4, so the mask is 0xCF.
  mask = ~(uint32_t(3) << (2 * (b % 4))) & 0xFF;
}

void Clear(uint8_t* table, size_t table_bytes) {
  for (size_t i = 0; i < table_bytes; ++i) table[i] = 0xFF;
}

bool MarkBad(uint8_t* table, size_t table_bytes, uint32_t b) {
  uint32_t index = 0, mask = 0;
  ParseBlockNum(b, index, mask);
  if (index >= table_bytes) return false;
  // The AND can only clear bits, so marking a block twice changes nothing and the other three
  // pairs of the byte keep their state.
  table[index] = static_cast<uint8_t>(table[index] & mask);
  return true;
}

uint8_t Pair(const uint8_t* table, size_t table_bytes, uint32_t b) {
  const uint32_t index = b / 4;
  if (index >= table_bytes) return 3;
  return static_cast<uint8_t>((table[index] >> (2 * (b % 4))) & 3u);
}

size_t ReadBad(const uint8_t* table, size_t table_bytes, uint32_t block_limit, BadRule rule, uint32_t* out,
               size_t max_out) {
  size_t found = 0;
  for (size_t x = 0; x < table_bytes && uint64_t(x) * 4 < block_limit; ++x) {
    if (table[x] == 0xFF) continue;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t b = static_cast<uint32_t>(x * 4 + k);
      if (b >= block_limit) break;
      const unsigned pair = (table[x] >> (2 * k)) & 3u;
      const bool bad = rule == BadRule::kBothClear ? pair == 0 : pair != 3;
      if (!bad) continue;
      // found counts on past max_out, so a result above max_out tells the caller that the list was
      // cut short.
      if (found < max_out) out[found] = b;
      ++found;
    }
  }
  return found;
}

void WriteSignature(uint8_t* dst, Copy which) {
  const uint8_t* sig = which == Copy::kMain ? kMainSignature : kMirrorSignature;
  for (unsigned i = 0; i < 4; ++i) dst[i] = sig[i];
  dst[4] = kVersion;
}

bool HasSignature(const uint8_t* src, Copy which) {
  const uint8_t* sig = which == Copy::kMain ? kMainSignature : kMirrorSignature;
  for (unsigned i = 0; i < 4; ++i)
    if (src[i] != sig[i]) return false;
  return src[4] == kVersion;
}

}  // namespace FlashBBT
}  // namespace codec

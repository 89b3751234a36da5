// The Lexmark RBA record's fields and spare slice.
#include "bbm/filesystem/LexRbaPage.h"

#include <cstring>

#include "codec/ByteOrder.h"
#include "codec/HammingVariants.h"

namespace lexrba {

void Store32(uint8_t* at, uint32_t v, uint32_t swap_mode) {
  if (swap_mode == 2) {
    bytes::StoreLE32(at, v);
  } else if (swap_mode == 1) {
    bytes::StoreLE16(at, static_cast<uint16_t>(v >> 16));
    bytes::StoreLE16(at + 2, static_cast<uint16_t>(v));
  } else {
    bytes::StoreBE32(at, v);
  }
}

uint32_t Load32(const uint8_t* at, uint32_t swap_mode) {
  if (swap_mode == 2) return bytes::LoadLE32(at);
  if (swap_mode == 1) return uint32_t(bytes::LoadLE16(at)) << 16 | bytes::LoadLE16(at + 2);
  return bytes::LoadBE32(at);
}

void WriteSlice(const uint8_t* sector, uint8_t* slice) {
  uint8_t reversed[kSectorBytes];
  for (uint32_t i = 0; i < kSectorBytes; ++i) reversed[i] = sector[(i & ~3u) | (3u - (i & 3u))];
  uint32_t code = 0;
  uint8_t crc = 0;
  codec::GenerateECCandCRC_512(reversed, code, crc);
  slice[0] = 0x00;
  for (unsigned c = 0; c < 3; ++c) {
    slice[1 + c] = crc;
    bytes::StoreLE32(slice + 4 + 4 * c, code);
  }
}

bool SliceMatches(const uint8_t* sector, const uint8_t* slice) {
  uint8_t want[kSliceBytes];
  WriteSlice(sector, want);
  return std::memcmp(want, slice, kSliceBytes) == 0;
}

}  // namespace lexrba

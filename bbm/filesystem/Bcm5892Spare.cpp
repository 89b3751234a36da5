// The BCM5892 spare area of a header page.
#include "bbm/filesystem/Bcm5892Spare.h"

#include <cstring>

#include "codec/NandSwEcc.h"

namespace bcm5892 {
namespace {
constexpr uint8_t kTag[4] = {0x42, 0x64, 0xD9, 0x12};
constexpr uint8_t kTagByte = 0x0F;
}  // namespace

bool SpareOf(uint32_t main_bytes, Spare* spare) {
  if (main_bytes == 2048)
    *spare = Spare{6, 32, 32};
  else if (main_bytes == 512)
    *spare = Spare{5, 8, 8};
  else
    return false;
  return true;
}

void WriteSpare(uint8_t* page, uint32_t main_bytes, const Spare& spare, uint32_t offset) {
  uint8_t* sp = page + main_bytes;
  if (main_bytes == 2048) {
    sp[1] = kTagByte;
    std::memcpy(sp + 2, kTag, sizeof kTag);
  } else {
    std::memcpy(sp, kTag, sizeof kTag);
    sp[4] = kTagByte;
  }
  const uint32_t sectors = main_bytes / kSectorBytes;
  for (uint32_t k = 0; k < sectors; ++k) {
    const uint32_t e = ~codec::NANDCalcSwEcc(page + k * kSectorBytes, kSectorBytes);
    uint8_t* out = sp + offset + kCodeBytes * k;
    out[0] = static_cast<uint8_t>(e);
    out[1] = static_cast<uint8_t>(e >> 8);
    out[2] = static_cast<uint8_t>(e >> 16);
  }
  uint8_t buffer[kSectorBytes];
  std::memset(buffer, 0xFF, sizeof buffer);
  std::memcpy(buffer, sp, spare.covered);
  const uint32_t x = ~codec::NANDCalcSwEcc(buffer, kSectorBytes);
  uint8_t* out = sp + offset + kCodeBytes * sectors;
  out[0] = static_cast<uint8_t>(x);
  out[1] = static_cast<uint8_t>(((x >> 12) & 0x0F) | ((x >> 16) & 0x0F) << 4);
}

}  // namespace bcm5892

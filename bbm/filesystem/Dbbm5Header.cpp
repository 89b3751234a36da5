// The FlashFX Pro 3.3 header: its fields, map entries and CRC-32.
#include "bbm/filesystem/Dbbm5Header.h"

#include <cstring>

#include "codec/ByteOrder.h"
#include "codec/Crc.h"

namespace dbbm5 {
namespace {
constexpr uint32_t kCrcAt = 44;
constexpr uint32_t kEntryBase = 44;

uint8_t PageShift(uint32_t main_bytes) {
  uint8_t n = 1;
  while (n < 31 && (uint32_t(1) << n) < main_bytes) ++n;
  return n;
}
}  // namespace

void Begin(uint8_t* out, const Fields& f) {
  const uint32_t bytes = static_cast<uint32_t>(HeaderBytes(f.area_blocks));
  std::memset(out, 0, kFixedBytes);
  std::memset(out + kFixedBytes, 0xFF, bytes - kFixedBytes);
  bytes::StoreLE32(out + 8, f.serial);
  bytes::StoreLE32(out + 12, 12);
  bytes::StoreLE16(out + 16, static_cast<uint16_t>(f.pages_per_blk));
  out[18] = PageShift(f.main_bytes);
  bytes::StoreLE16(out + 20, static_cast<uint16_t>(f.area_blocks));
  bytes::StoreLE32(out + 24, f.dev_blocks - f.area_blocks);
  bytes::StoreLE32(out + 28, f.area_blocks);
  bytes::StoreLE32(out + 32, 1);
  bytes::StoreLE32(out + 36, f.next_block & 0x00FFFFFFu);
}

bool SetEntry(uint8_t* out, const Fields& f, uint32_t p, uint32_t value) {
  if (p >= f.dev_blocks || f.dev_blocks - p > f.area_blocks) return false;
  bytes::StoreLE32(out + kEntryBase + 4 * (f.dev_blocks - p), value);
  return true;
}

void Seal(uint8_t* out, const Fields& f) {
  const uint32_t bytes = static_cast<uint32_t>(HeaderBytes(f.area_blocks));
  bytes::StoreLE32(out + kCrcAt, 0);
  bytes::StoreLE32(out + kCrcAt, codec::Crc32Ieee::Compute(out, bytes));
}

}  // namespace dbbm5

// The PocketMory context record and the spare layout of its generated pages.
#include "bbm/samsung/PocketMory.h"

#include <cstring>

#include "codec/Bch13Ecc.h"
#include "codec/ByteOrder.h"

namespace pocketmory {

namespace {
constexpr uint32_t kSector = 512;
constexpr uint32_t kParity = 7;
constexpr uint32_t kHeaderBytes = 4;
constexpr uint8_t kHeader[kHeaderBytes] = {0xFF, 0x00, 0xFF, 0xFF};

struct SpareShape {
  uint32_t main_bytes;
  uint32_t spare_bytes;  // at least
  uint32_t first_parity;  // spare byte of sector 0's parity
  uint32_t closing;       // spare byte of the closing parity
};
constexpr SpareShape kShapes[] = {{2048, 64, 16, 48}, {4096, 104, 20, 88}};
}  // namespace

void InitContext(uint8_t* cxt, uint32_t bank, uint32_t first_list) {
  std::memset(cxt, 0, kCxtBytes);
  bytes::StoreLE32(cxt + kCxtBank, bank);
  for (uint32_t e = 0; e < kCxtListEntries; ++e)
    bytes::StoreLE16(cxt + kCxtList + 2 * e, e < kCxtListUsed ? static_cast<uint16_t>(first_list + e) : kEntryBad);
  bytes::StoreLE32(cxt + kCxtOnes136, 0xFFFFFFFFu);
  bytes::StoreLE32(cxt + kCxtIndex, 3);
  std::memset(cxt + kCxtBitmap, 0xFF, kCxtBitmapBytes);
  std::memset(cxt + kCxtFlags, 0xFF, kCxtFlagCount);  // a flag with no candidate block behind it
}

uint16_t TableEntry(const uint8_t* cxt, uint32_t e) { return bytes::LoadLE16(cxt + kCxtTable + 2 * e); }

void SetTableEntry(uint8_t* cxt, uint32_t e, uint16_t value) { bytes::StoreLE16(cxt + kCxtTable + 2 * e, value); }

void MarkBadGroup(uint8_t* cxt, uint32_t r) {
  const uint32_t g = r / 8;
  cxt[kCxtBitmap + g / 8] = static_cast<uint8_t>(cxt[kCxtBitmap + g / 8] & ~(0x80u >> (g % 8)));
}

void MakeSpareData(const uint8_t* page, uint32_t main_bytes, uint8_t* spare, uint32_t spare_bytes, uint8_t kind) {
  if (spare_bytes < kHeaderBytes) return;
  std::memcpy(spare, kHeader, kHeaderBytes);
  const SpareShape* shape = nullptr;
  for (const SpareShape& s : kShapes)
    if (s.main_bytes == main_bytes && spare_bytes >= s.spare_bytes) shape = &s;
  if (shape == nullptr) return;
  // The closing parity's block: spare bytes 4 .. closing - 1, then 0xFF.
  uint8_t block[kSector];
  std::memset(block, 0xFF, sizeof block);
  block[4] = kind == kKindContext ? 0x00 : 0xFF;
  for (uint32_t k = 0; k < main_bytes / kSector; ++k) {
    uint8_t* at = block + shape->first_parity - kHeaderBytes + 8 * k;
    codec::enc_reg(kSector, page + kSector * k, at);
    at[kParity] = 0x00;
  }
  const uint32_t covered = shape->closing - kHeaderBytes;
  std::memcpy(spare + kHeaderBytes, block, covered);
  uint8_t* closing = spare + shape->closing;
  codec::enc_reg(kSector, block, closing);
  closing[kParity] = 0x00;
  std::memcpy(closing + 8, closing, 8);
}

}  // namespace pocketmory

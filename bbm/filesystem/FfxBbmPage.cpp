// The FlashFX Pro 3.0 BBM page writer and the parity bit of its fields.
#include "bbm/filesystem/FfxBbmPage.h"

#include <cstring>
#include <initializer_list>

#include "bbm/BadBlockMgr.h"
#include "codec/ByteOrder.h"

namespace ffx {
namespace {

constexpr uint32_t kSmallPageMain = 512;
constexpr uint16_t kSmallPageClass = 512;
constexpr uint16_t kLargePageClass = 2048;

unsigned Ones(uint32_t v) {
  unsigned n = 0;
  for (; v != 0; v &= v - 1) ++n;
  return n;
}

}  // namespace

bool SetParityBit(uint32_t& v, int odd, int bit, unsigned width) {
  if (bit < 0 || static_cast<unsigned>(bit) >= width) return false;
  const uint32_t mask = uint32_t(1) << bit;
  const unsigned others = Ones(v & ~mask);
  v &= ~mask;
  if ((odd == 1) == (others % 2 == 0)) v |= mask;
  return true;
}

void InsertParityBit(const BadBlockMgr& scheme, uint16_t& v, int odd, int bit) {
  uint32_t wide = v;
  if (!SetParityBit(wide, odd, bit, 16)) scheme.Raise(BadBlockMgr::kErrParam, kLineParityBit, kParityBitText);
  v = static_cast<uint16_t>(wide);
}

void InsertParityBit(const BadBlockMgr& scheme, uint32_t& v, int odd, int bit) {
  if (!SetParityBit(v, odd, bit, 32)) scheme.Raise(BadBlockMgr::kErrParam, kLineParityBit, kParityBitText);
}

uint32_t BlockSizeCode(uint32_t block_bytes) {
  for (uint32_t log2 = 15; log2 <= 21; ++log2)
    if (block_bytes == uint32_t(1) << log2) return log2;
  return block_bytes;
}

void WriteBbmPage(uint8_t* page, uint32_t page_bytes, uint32_t main_bytes, uint32_t word_size,
                  const FfxBbmFields& fields, const uint32_t* map, unsigned copy) {
  std::memset(page, 0xFF, page_bytes);
  if (main_bytes > page_bytes || main_bytes < FfxReserveMap::kHeaderBytes) return;
  TableEngine::WriteSignature(kBbmPages, page, false, false);  // exchanged with the header below on 16 bits
  for (uint32_t at : {8u, 16u}) bytes::StoreLE32(page + at, fields.data_blocks);
  for (uint32_t at : {12u, 20u}) bytes::StoreLE16(page + at, fields.block_code);
  bytes::StoreLE16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
  bytes::StoreLE16(page + 22, main_bytes <= kSmallPageMain ? kSmallPageClass : kLargePageClass);
  for (uint32_t at : {26u, 28u}) bytes::StoreLE16(page + at, fields.reserve);
  const uint32_t entries = FfxReserveMap::Entries(main_bytes);
  for (uint32_t k = 0; k < entries; ++k) bytes::StoreLE32(page + FfxReserveMap::kHeaderBytes + 4 * k, map[k]);
  if (word_size != 2) return;
  const uint32_t swapped = FfxReserveMap::kHeaderBytes + 4 * entries;
  for (uint32_t i = 0; i + 1 < swapped; i += 2) {
    const uint8_t t = page[i];
    page[i] = page[i + 1];
    page[i + 1] = t;
  }
}

}  // namespace ffx

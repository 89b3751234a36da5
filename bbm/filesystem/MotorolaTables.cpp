// The Motorola NAND layout's BBT and BBM table pages.
#include "bbm/filesystem/MotorolaTables.h"

#include <cstring>

#include "codec/ByteOrder.h"
#include "codec/FlashFsEcc.h"

namespace motorola {

uint32_t TablePages::BbtPages(uint32_t blocks) const {
  return main_bytes != 0 ? (blocks + 4 * main_bytes - 1) / (4 * main_bytes) : 0;
}

uint32_t TablePages::BbmPages(uint32_t blocks, uint32_t page_words) const {
  uint32_t pages = main_bytes != 0 ? 2 * blocks / main_bytes : 0;
  if (pages < 1024 && page_words > 512) ++pages;
  return pages;
}

bool TablePages::MarkBad(uint8_t* bbt, uint32_t pages, uint32_t b) const {
  const uint32_t page = b / (4 * main_bytes);
  if (page >= pages) return false;
  // Byte i of a table page as the buffer holds it: on a 16-bit device words go high byte first.
  const uint32_t i = (b / 4) % main_bytes;
  uint8_t& cell = bbt[page * page_bytes + (word_size == 2 ? i ^ 1u : i)];
  cell = static_cast<uint8_t>(cell & ~(3u << (2 * (b % 4))));
  return true;
}

void TablePages::SetEntry(uint8_t* bbm, uint32_t b, uint16_t entry) const {
  uint8_t* at = bbm + (b / (main_bytes / 2)) * page_bytes + (2 * b) % main_bytes;
  if (word_size == 2)
    bytes::StoreBE16(at, entry);
  else
    bytes::StoreLE16(at, entry);
}

void TablePages::StoreCodes(uint8_t* page) const {
  uint8_t* code = page + main_bytes + kCodeAt;
  const uint32_t sectors = main_bytes / kSectorBytes;
  if (word_size != 2) {
    for (uint32_t k = 0; k < sectors; ++k) codec::ECC_Hamming_3BYTE(page + kSectorBytes * k, code + kCodeBytes * k, 1);
    return;
  }
  // Two sectors' six bytes e0 e1 e2 f0 f1 f2 go out with the bytes of every pair exchanged.
  for (uint32_t k = 0; k + 1 < sectors; k += 2) {
    uint8_t e[2 * kCodeBytes];
    codec::ECC_Hamming_3BYTE(page + kSectorBytes * k, e, 2);
    codec::ECC_Hamming_3BYTE(page + kSectorBytes * (k + 1), e + kCodeBytes, 2);
    uint8_t* at = code + kCodeBytes * k;
    for (unsigned i = 0; i < 2 * kCodeBytes; i += 2) {
      at[i] = e[i + 1];
      at[i + 1] = e[i];
    }
  }
}

void TablePages::InsertMarker(uint8_t* page, uint32_t k) const {
  uint8_t* spare = page + main_bytes;
  spare[1] = 0x00;
  std::memcpy(spare + spare_bytes - kMarkerBytes, kMarkers[k], kMarkerBytes);
}

}  // namespace motorola

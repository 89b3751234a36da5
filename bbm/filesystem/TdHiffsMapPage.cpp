// The TD HIFFS map page.
#include "bbm/filesystem/TdHiffsMapPage.h"

#include <cstring>

#include "codec/ByteOrder.h"

namespace tdhiffs {
namespace {
constexpr uint32_t kCopyAt = 4;
constexpr uint32_t kSlotsAt = 12;
constexpr uint32_t kZerosAt = 492;
constexpr uint32_t kSumAt = 508;
}  // namespace

MapPage::MapPage(uint8_t* page, uint32_t reserved_start, uint32_t reserved_slots) : m_page(page), m_start(reserved_start) {
  std::memset(page, 0, kSlotsAt);
  TableEngine::WriteSignature(kMapBlocks, page, false, false);
  page[kCopyAt] = 1;
  std::memset(page + kSlotsAt, 0xFF, kZerosAt - kSlotsAt);
  for (uint32_t j = 0; j < reserved_slots && j < kSlots; ++j) page[kSlotsAt + 4 * j + 3] = 0x00;
  std::memset(page + kZerosAt, 0, kSumAt - kZerosAt);
}

bool MapPage::Mark(uint32_t b, uint32_t code) {
  if (b < m_start || b - m_start >= kSlots) return false;
  uint8_t* slot = m_page + kSlotsAt + 4 * (b - m_start);
  slot[0] = static_cast<uint8_t>(code);
  slot[1] = static_cast<uint8_t>(code >> 8);
  slot[2] = static_cast<uint8_t>(code >> 16);
  return true;
}

void MapPage::Finish(uint8_t* other) {
  const uint32_t sum = Checksum(m_page);
  bytes::StoreLE32(m_page + kSumAt, sum);
  std::memcpy(other, m_page, kPageBytes);
  other[kCopyAt] = 0;
  bytes::StoreLE32(other + kSumAt, sum - 1);
}

uint32_t Checksum(const uint8_t* page) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kSumAt; i += 4) sum += bytes::LoadLE32(page + i);
  return sum;
}

}  // namespace tdhiffs

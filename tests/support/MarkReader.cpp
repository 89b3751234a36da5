#include "MarkReader.h"

namespace kit {
namespace {
constexpr uint16_t kEnd = 15;
}  // namespace

uint8_t MarkedBad(const uint16_t* table, uint32_t max_entries, const SpareWords& spare) {
  uint8_t m = 0;
  bool first = true;
  for (uint32_t i = 0; table != nullptr && i < max_entries && table[i] != kEnd; ++i) {
    const uint16_t c = table[i];
    if (c < 1 || c > 6) continue;
    const uint16_t compared = c <= 2 ? 0xFFFF : c <= 4 ? 0x00FF : 0xFF00;
    uint8_t r = 0;
    for (unsigned s = 0; s < 4; ++s) {
      const uint16_t word = i < spare[s].size() ? spare[s][i] : 0xFFFF;
      if ((word & compared) != compared) r = static_cast<uint8_t>(r | (1u << s));
    }
    if (first) {
      m = r;
      first = false;
    } else if (c % 2 == 1) {
      m &= r;
    } else {
      m |= r;
    }
    if (c % 2 == 1 && m == 0) return 0;
  }
  return m;
}

std::vector<uint16_t> Spare8(const std::vector<uint32_t>& marked_bytes, uint32_t bytes) {
  std::vector<uint16_t> s(bytes, 0xFFFF);
  for (uint32_t b : marked_bytes)
    if (b < bytes) s[b] = 0xFF00;  // the byte 0x00
  return s;
}

std::vector<uint16_t> Spare8(std::initializer_list<uint32_t> marked_bytes, uint32_t bytes) {
  return Spare8(std::vector<uint32_t>(marked_bytes), bytes);
}

std::vector<uint16_t> TableUpToEnd(const uint16_t* table, uint32_t max_entries) {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; table != nullptr && i < max_entries; ++i) {
    out.push_back(table[i]);
    if (table[i] == kEnd) break;
  }
  return out;
}

}  // namespace kit

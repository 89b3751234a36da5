// Reads the reserved-area control sectors as a target's loader would, from the layout alone: the header sector
// ("ULOCKPCH"/"LOCKPCHD", version, block), the map sector (FE FC 01 00, entries of bad block and replacement
// offset, little-endian), the large-page spare chunk and the four-sector page. Each read checks the fill bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rba_read {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMain = 2048;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] + 256 * p[1]); }

inline bool AllFF(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

struct Header {
  std::string magic;
  uint16_t version;
  uint16_t block;
};
// A header sector: 8 magic bytes, u16 version, u16 block, 8 zero bytes, 0xFF to the sector's end.
inline std::optional<Header> ReadHeader(const uint8_t* s) {
  for (int i = 12; i < 20; ++i)
    if (s[i] != 0) return std::nullopt;
  if (!AllFF(s + 20, kSector - 20)) return std::nullopt;
  return Header{std::string(reinterpret_cast<const char*>(s), 8), Le16(s + 8), Le16(s + 10)};
}

// (bad block, replacement - RBA start)
using MapEntries = std::vector<std::pair<uint16_t, uint16_t>>;
// A map sector: FE FC 01 00, entries up to the first FF FF FF FF word, 0xFF behind.
inline std::optional<MapEntries> ReadMap(const uint8_t* s) {
  if (s[0] != 0xFE || s[1] != 0xFC || s[2] != 0x01 || s[3] != 0x00) return std::nullopt;
  MapEntries out;
  uint32_t at = 4;
  for (; at + 4 <= kSector && !AllFF(s + at, 4); at += 4) out.emplace_back(Le16(s + at), Le16(s + at + 2));
  if (!AllFF(s + at, kSector - at)) return std::nullopt;
  return out;
}

// The large-page control chunk: FF FF FF FF FF FE FF FF, then 0xFF.
inline bool IsLargeChunk(const uint8_t* c) {
  for (int i = 0; i < 16; ++i)
    if (c[i] != (i == 5 ? 0xFE : 0xFF)) return false;
  return true;
}

inline const uint8_t* SectorOf(const uint8_t* page, int k) { return page + k * kSector; }
inline const uint8_t* ChunkOf(const uint8_t* page, int k) { return page + kMain + k * 16; }

}  // namespace rba_read

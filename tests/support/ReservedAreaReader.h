// Reads the reserved-area control sectors as a target's loader would, from the layout alone: the header sector
// ("ULOCKPCH"/"LOCKPCHD", version, block), the map sector (FE FC 01 00, entries of bad block and replacement
// offset, little-endian), the large-page spare chunk and the four-sector page; the v2.2 sectors: the partition
// page ("XSRPARTI", version, count, 16-byte entries) and the EPIA sector. Each read checks the fill bytes.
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

// The large chunk with a code at bytes 8 .. 8 + code.size() - 1 and 0xFF behind.
inline bool IsCodedChunk(const uint8_t* c, const std::vector<uint8_t>& code) {
  for (size_t i = 0; i < 16; ++i) {
    const bool in_code = i >= 8 && i - 8 < code.size();
    const uint8_t want = in_code ? code[i - 8] : i == 5 ? 0xFE : 0xFF;
    if (c[i] != want) return false;
  }
  return true;
}

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct PartEntry {
  uint32_t id, attr, start, length;
  bool operator==(const PartEntry& o) const {
    return id == o.id && attr == o.attr && start == o.start && length == o.length;
  }
};
struct PartInfo {
  uint32_t version;
  std::vector<PartEntry> entries;
};
// A partition page: "XSRPARTI", u32 version, u32 count n (at most 31), n entries of four u32, 0xFF behind.
inline std::optional<PartInfo> ReadPartInfo(const uint8_t* s) {
  if (std::memcmp(s, "XSRPARTI", 8) != 0) return std::nullopt;
  const uint32_t n = Le32(s + 12);
  if (n > 31) return std::nullopt;
  PartInfo out{Le32(s + 8), {}};
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* e = s + 16 + 16 * k;
    out.entries.push_back({Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)});
  }
  if (!AllFF(s + 16 + 16 * n, kSector - 16 - 16 * n)) return std::nullopt;
  return out;
}

struct Epia {
  uint32_t id, size;
  std::vector<uint8_t> inf1, inf2;  // 252 bytes each
};
// An EPIA sector: u32 id, u32 size, two 252-byte fields.
inline Epia ReadEpia(const uint8_t* s) {
  return Epia{Le32(s), Le32(s + 4), std::vector<uint8_t>(s + 8, s + 260), std::vector<uint8_t>(s + 260, s + 512)};
}

inline const uint8_t* SectorOf(const uint8_t* page, int k) { return page + k * kSector; }
inline const uint8_t* ChunkOf(const uint8_t* page, int k) { return page + kMain + k * 16; }

}  // namespace rba_read

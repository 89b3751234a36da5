// Checks of the v2.2 reserved-area control sectors, read with support/ReservedAreaReader.h: the header sector and
// the partition page against the partitions the host gave.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "ReservedAreaReader.h"

namespace rba_read {

// A partition as the host gives it: "Partition N ID", "Attribute", "Start" and "Length".
struct Part {
  uint32_t id, attr, start, length;
};
// Three partitions, one with the top attribute bit and one that starts beyond the device.
inline const std::vector<Part> kParts = {{0x11, 0x1, 0, 40}, {0x22, 0x2, 40, 0x1000}, {0x33, 0x8003, 0x12345678, 7}};

inline std::set<uint32_t> SetOf(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

// A header sector of version 1 with the magic and the special block it names.
inline ::testing::AssertionResult IsHeader(const uint8_t* sector, const char* magic, uint32_t names) {
  auto h = ReadHeader(sector);
  if (!h) return ::testing::AssertionFailure() << "no header";
  if (h->magic != magic || h->version != 1 || h->block != static_cast<uint16_t>(names))
    return ::testing::AssertionFailure() << h->magic << " v" << h->version << " block " << h->block << ", want "
                                         << magic << " block " << names;
  return ::testing::AssertionSuccess();
}

// The partition page with its four version bytes (sector bytes 8..11) and an entry per partition.
inline ::testing::AssertionResult IsPartInfo(const uint8_t* sector, const char* version,
                                             const std::vector<Part>& parts) {
  if (std::memcmp(sector + 8, version, 4) != 0) return ::testing::AssertionFailure() << "version bytes";
  auto info = ReadPartInfo(sector);
  if (!info) return ::testing::AssertionFailure() << "no partition page";
  std::vector<PartEntry> want;
  for (const Part& p : parts) want.push_back({p.id, p.attr, p.start, p.length});
  if (info->entries != want)
    return ::testing::AssertionFailure() << info->entries.size() << " entries, want " << parts.size();
  return ::testing::AssertionSuccess();
}

}  // namespace rba_read

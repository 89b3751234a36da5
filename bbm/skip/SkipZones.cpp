// Zone skip mechanism of schemes 21 and 54.
#include "bbm/skip/SkipZones.h"

#include <cinttypes>

namespace {
constexpr uint16_t kLineZoneBeyond = 141;
}  // namespace

void ZoneSkip::Initialize() {
  SetZones();
  if (m_num_zones == 0)
    Raise(kErrParam, m_layout->line_zones, "Device does not contain the correct number of blocks for this method");
  BadBlockMgr::Initialize();
}

void ZoneSkip::ZoneOf(uint32_t log, uint32_t* zone, uint32_t* start) const {
  if (m_layout->first_zone_extra) {
    *zone = log == 0 ? 0 : (log - 1) / kZoneLogical;
    *start = *zone == 0 ? log : log + kZoneSpare * *zone - 1;
  } else {
    *zone = log / kZoneLogical;
    *start = log + kZoneSpare * *zone;
  }
}

int ZoneSkip::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  uint32_t zone = 0, start = 0;
  ZoneOf(log, &zone, &start);
  SkipWalk(start, zone * kZoneBlocks, phys, kLineZoneBeyond, SchemeFile(), false);
  return 0;
}

uint32_t ZoneSkip::NumBlocksProgGet() {
  const uint32_t usable = m_dev_blocks - kZoneSpare * m_num_zones + (m_layout->first_zone_extra ? 1u : 0u);
  return m_img_blocks < usable ? m_img_blocks : usable;
}

bool ZoneSkip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    if (BadBlkEntries(d) == 0) continue;
    for (uint32_t j = 0; j < m_num_zones; ++j) {
      const uint32_t count = ListedIn(d, j * kZoneBlocks, (j + 1) * kZoneBlocks);
      if (count <= m_layout->zone_limit) continue;
      // Reported whether the host has the socket active or not; the remaining zones of this DUT are skipped.
      if (FailSocketF(d, SocketFailure{AlgorithmTypes::READ, 0, 1, true},
                      "Too many bad blocks in DUT%u (Zone %" PRIu32 ": %" PRIu32 " blks)", d + 1, j, count))
        stop = true;
      break;
    }
  }
  return stop;
}

// Zone skip mechanism of schemes 21 and 54: the device is cut into zones of 1024 physical blocks,
// each holding a fixed share of 1000 logical blocks; bad blocks are skipped inside their zone only.
//
//   ZoneLayout        the scheme's record: which logical blocks a zone holds, the zone-count error's line, the
//                     most bad blocks a zone may hold
//   ZoneSkip          the family's class:
//     Initialize          zones counted; no whole zone: 553 "Device does not contain the correct number of blocks
//                         for this method" at the layout's line; then the base Initialize (nothing is taken from
//                         the host for a device the scheme cannot use)
//     ZoneOf(log, &zone, &start)   the zone of a logical block and where its walk starts
//     BlockNumTranslate(log, phys) the walk from start with the zone's first block as lower bound, every socket;
//                                  40 at line 141 when a result reaches the device end
//     BadBlocksReadNotify the base checks, then per DUT the first zone with more than the limit's listed bad
//                         blocks: event-log line "Too many bad blocks in DUT%d (Zone %d: %d blks)" (DUT index + 1)
//                         and the socket failed (active or not); true when a report was answered with stop
#pragma once
#include <cstdint>

#include "bbm/skip/SkipFamily.h"

struct ZoneLayout {
  // true: zone 0 holds logical 0 to 1000, zone z >= 1 holds 1000z + 1 to 1000z + 1000 (scheme 21);
  // false: zone z holds 1000z to 1000z + 999 (scheme 54)
  bool first_zone_extra;
  uint16_t line_zones;  // the zone-count error
  uint32_t zone_limit;  // bad blocks a zone may hold before its socket fails
};

class ZoneSkip : public SkipFamily {
 public:
  using Layout = ZoneLayout;
  static constexpr uint32_t kZoneBlocks = 1024;
  static constexpr uint32_t kZoneLogical = 1000;
  static constexpr uint32_t kZoneSpare = kZoneBlocks - kZoneLogical;  // 24

  using SkipFamily::SkipFamily;

  void Initialize() override;
  using SkipFamily::BlockNumTranslate;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  // min(I, N - 24 x zones), plus 1 with the first-zone rule.
  uint32_t NumBlocksProgGet() override;
  bool BadBlocksReadNotify() override;

  void ZoneOf(uint32_t log, uint32_t* zone, uint32_t* start) const;
  uint16_t NumZones() const { return m_num_zones; }

 protected:
  void SetZones() { m_num_zones = static_cast<uint16_t>(m_dev_blocks / kZoneBlocks); }

  const ZoneLayout* m_layout = nullptr;
  uint16_t m_num_zones = 0;
};

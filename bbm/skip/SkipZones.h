// Zone skip mechanism of schemes 21 and 54: the device is cut into zones of 1024 physical blocks,
// each holding a fixed share of 1000 logical blocks; bad blocks are skipped inside their zone only.
//
//   BBMgr_ZoneSkip(..., file, first_zone_extra)   first_zone_extra: scheme 21's rule (zone 0 holds logical 0 to
//                                                 1000, zone z >= 1 holds 1000z + 1 to 1000z + 1000); else
//                                                 scheme 54's (zone z holds 1000z to 1000z + 999)
//   ZoneOf(log, &zone, &start)       the zone of a logical block and where its walk starts
//   BlockNumTranslate(log, phys)     the walk from start with the zone's first block as lower bound, every socket;
//                                    40 when a result reaches the device end
//   ZoneLimitCheck(limit)            per DUT the first zone with more than limit listed bad blocks: event-log line
//                                    "Too many bad blocks in DUT%d (Zone %d: %d blks)" (DUT index + 1) and
//                                    DutFailReport(READ, 1 << d, 0, 1); true when a report was answered with stop
#pragma once
#include <cstdint>

#include "bbm/skip/SkipFamily.h"

class BBMgr_ZoneSkip : public BBMgr_SkipFamily {
 public:
  static constexpr uint32_t kZoneBlocks = 1024;
  static constexpr uint32_t kZoneLogical = 1000;
  static constexpr uint32_t kZoneSpare = kZoneBlocks - kZoneLogical;  // 24

  BBMgr_ZoneSkip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                 uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                 uint32_t whole_avail_size, uint32_t bbmark_offset, const char* scheme_file, bool first_zone_extra);

  using BBMgr_SkipFamily::BlockNumTranslate;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  // min(I, N - 24 x zones), plus 1 with the first-zone rule.
  uint32_t NumBlocksProgGet() override;

  void ZoneOf(uint32_t log, uint32_t* zone, uint32_t* start) const;
  uint16_t NumZones() const { return m_num_zones; }

 protected:
  void SetZones() { m_num_zones = static_cast<uint16_t>(m_dev_blocks / kZoneBlocks); }
  // No whole zone: 553 "Device does not contain the correct number of blocks for this method".
  void CheckZones(uint16_t line) const;
  bool ZoneLimitCheck(uint32_t limit);

  uint16_t m_num_zones = 0;
  bool m_first_zone_extra;
};

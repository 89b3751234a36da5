// Zone skip mechanism of schemes 21 and 54.
#include "bbm/skip/SkipZones.h"

#include <cinttypes>

namespace {
constexpr uint16_t kLineZoneBeyond = 141;
}  // namespace

BBMgr_ZoneSkip::BBMgr_ZoneSkip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                               uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                               uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset,
                               const char* scheme_file, bool first_zone_extra)
    : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                       die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                       scheme_file),
      m_first_zone_extra(first_zone_extra) {}

void BBMgr_ZoneSkip::ZoneOf(uint32_t log, uint32_t* zone, uint32_t* start) const {
  if (m_first_zone_extra) {
    *zone = log == 0 ? 0 : (log - 1) / kZoneLogical;
    *start = *zone == 0 ? log : log + kZoneSpare * *zone - 1;
  } else {
    *zone = log / kZoneLogical;
    *start = log + kZoneSpare * *zone;
  }
}

int BBMgr_ZoneSkip::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  uint32_t zone = 0, start = 0;
  ZoneOf(log, &zone, &start);
  SkipAll(start, zone * kZoneBlocks, phys, kLineZoneBeyond);
  return 0;
}

uint32_t BBMgr_ZoneSkip::NumBlocksProgGet() {
  const uint32_t usable = m_dev_blocks - kZoneSpare * m_num_zones + (m_first_zone_extra ? 1u : 0u);
  return m_img_blocks < usable ? m_img_blocks : usable;
}

void BBMgr_ZoneSkip::CheckZones(uint16_t line) const {
  if (m_num_zones == 0)
    RaiseError(kErrParam, line, m_scheme_file, "Device does not contain the correct number of blocks for this method");
}

bool BBMgr_ZoneSkip::ZoneLimitCheck(uint32_t limit) {
  bool stop = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    const BadBlkTable* list = m_bad_blk_list[d];
    const uint32_t listed = m_bad_blk_listed[d] < BadBlkCapacity() ? m_bad_blk_listed[d] : BadBlkCapacity();
    if (list == nullptr || listed == 0) continue;
    for (uint32_t j = 0; j < m_num_zones; ++j) {
      const uint32_t first = j * kZoneBlocks;
      uint32_t count = 0;
      for (uint32_t i = 0; i < listed; ++i)
        if (list[i].block >= first && list[i].block - first < kZoneBlocks) ++count;
      if (count <= limit) continue;
      char msg[96] = "";
      TextAppend(msg, sizeof msg, "Too many bad blocks in DUT%u (Zone %" PRIu32 ": %" PRIu32 " blks)", d + 1, j, count);
      if (m_flashapi_p != nullptr) {
        m_flashapi_p->EvtLogPost(msg);
        if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) stop = true;
      }
      break;  // the remaining zones of this DUT are skipped
    }
  }
  return stop;
}

// Scheme 178's FMD 4 placement: the code blocks on the skip walk from 0 (in feature mode 2 the reserved partitions
// at their reservations' distances), then 256-block regions from "FielSystem Start Physical Block", each with its
// pattern block and the data blocks the map table's values give it.
#include <cinttypes>
#include <cstdint>

#include "bbm/partition/MtkWct.h"
#include "codec/ByteOrder.h"

void BBMgr_MTK_WCT::CheckFmd4Area() {
  const uint32_t n = m_dev_blocks;
  const uint64_t phys_end = uint64_t(m_FS_Start_P) + uint64_t(kRegionBlocks) * m_region_num;
  if (m_region_num == 0 || phys_end > n)
    RaiseF(kErrParam, kLineRegions,
           "The file system regions (%" PRIu32 " of %" PRIu32 " blocks from block %" PRIu32
           ") do not lie inside the device (%" PRIu32 " blocks)",
           m_region_num, kRegionBlocks, m_FS_Start_P, n);
  if (m_logical_blk_num > n)
    RaiseF(kErrParam, kLineLogical,
           "Image Error: the map table's %" PRIu32 " file system blocks exceed the device (%" PRIu32 " blocks)",
           m_logical_blk_num, n);
  if (uint64_t(m_logical_blk_num) > uint64_t(kRegionSlots) * m_region_num)
    RaiseF(kErrParam, kLineSlots,
           "Image Error: %" PRIu32 " file system blocks do not fit %" PRIu32 " regions of %" PRIu32 " data blocks",
           m_logical_blk_num, m_region_num, kRegionSlots);
  const uint64_t logical_end = uint64_t(m_FS_Start_L) + m_logical_blk_num + m_region_num;
  if (logical_end > NumBlocksProgGet())
    RaiseF(kErrParam, kLineProgrammed,
           "The MTK layout's logical blocks 0..%" PRIu64 " reach beyond the %" PRIu32 " blocks programmed",
           logical_end - 1, NumBlocksProgGet());
  if (m_map_table < m_page_sz_bytes || uint64_t(m_map_table) + 4 + 4ull * m_logical_blk_num > 0xFFFFFFFFull)
    RaiseF(kErrParam, kLineTableOffset,
           "Map Table Offset %" PRIu32 ": the pattern page before it and its %" PRIu32
           " values do not lie inside the image's 32-bit addresses",
           m_map_table, m_logical_blk_num);
}

// FMD 4: the blocks H .. e - 1 on the skip walk from 0; in feature mode 2 the partitions from the first one
// (index 2 or more) with a reservation at the reservations' distances.
bool BBMgr_MTK_WCT::Fmd4Code(unsigned d) {
  uint32_t* map = m_block_map[d];
  uint32_t p = m_C;
  if (m_mode == 2)
    for (p = 2; p < m_C && m_part[p].max_blocks == 0;) ++p;
  const uint32_t e = p < m_C ? m_part[p].start : m_FS_Start_L;
  for (uint32_t l = m_H; l < e; ++l) {
    const uint32_t phys = SkipFrom(d, l - m_H, 0);
    if (phys < m_dev_blocks) {
      map[l] = phys;
    } else if (InCodePartition(l)) {
      return FailPlacement(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                           static_cast<int>(l), static_cast<int>(phys), SocketOf(d));
    }
  }
  return p < m_C && Fmd4Reserved(d, p);
}

bool BBMgr_MTK_WCT::Fmd4Reserved(unsigned d, uint32_t first_reserved) {
  uint32_t* map = m_block_map[d];
  for (uint32_t q = first_reserved; q < m_C; ++q) {
    const Partition& prev = m_part[q - 1];
    const Partition& part = m_part[q];
    const uint32_t first = map[prev.start];
    const uint32_t last = prev.size != 0 ? map[prev.start + prev.size - 1] : first;
    const uint64_t base = prev.max_blocks != 0 ? uint64_t(first) + prev.max_blocks : uint64_t(last) + 1;
    // A partition that outgrows its reservation would share blocks with the next one.
    if (first == BlockMap::kUnmapped || last == BlockMap::kUnmapped || (prev.size != 0 && last >= base))
      return FailPlacement(d, "Partition %d ends on block %d, beyond its %d reserved blocks from block %d, on DUT%d \n",
                           static_cast<int>(q - 1), static_cast<int>(last), static_cast<int>(prev.max_blocks),
                           static_cast<int>(first), SocketOf(d));
    uint64_t c = base;
    for (uint32_t k = 0; k < part.size; ++k, ++c) {
      c = FirstGood(d, c);
      if (c >= m_dev_blocks)
        return FailPlacement(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                             static_cast<int>(part.start + k), static_cast<int>(c), SocketOf(d));
      map[part.start + k] = static_cast<uint32_t>(c);
    }
  }
  return false;
}

// FMD 4 regions of 256 blocks from the physical start: each region's first good block its pattern block, then
// each data block on the next good block of the region the map table's value names on this socket.
bool BBMgr_MTK_WCT::Fmd4FileSystem(unsigned d) {
  uint32_t* map = m_block_map[d];
  uint32_t last = 0;
  bool any = false;
  for (uint32_t l = 0; l < m_FS_Start_L; ++l)
    if (map[l] != BlockMap::kUnmapped && (!any || map[l] > last)) {
      last = map[l];
      any = true;
    }
  // The code area reaching the first region's first block would share it with the pattern block.
  if (any && m_FS_Start_P <= last)
    return FailPlacement(d, "FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start_P),
                         SocketOf(d), static_cast<int>(last));
  const uint32_t r_num = m_region_num, p_log = m_FS_Start_L + m_logical_blk_num;
  const auto region_start = [&](uint32_t k) { return m_FS_Start_P + kRegionBlocks * k; };
  int64_t capacity = 0;
  for (uint32_t k = 0; k < r_num; ++k) {
    const uint32_t bad = ListedIn(d, region_start(k), region_start(k) + kRegionBlocks);
    m_bad_in_region[d][k] = bad;
    m_capacity[k] = capacity += int64_t(kRegionSlots) - bad;
    m_taken[k] = 0;
    const uint32_t pattern = FirstGood(d, region_start(k));
    if (pattern - region_start(k) >= kRegionBlocks)
      return FailPlacement(d, "No good block for the pattern block of FS region %d, on DUT%d \n", static_cast<int>(k),
                           SocketOf(d));
    map[p_log + k] = pattern;
  }
  for (uint32_t i = 0; i < m_logical_blk_num; ++i) {
    const uint32_t v = bytes::LoadLE32(m_fs_values + 4 * i);
    uint32_t r = 0;
    while (r < r_num && m_capacity[r] <= int64_t(v)) ++r;
    if (r >= r_num)
      return FailPlacement(d, "FS block %d: map table value %d names no region, on DUT%d \n",
                           static_cast<int>(m_FS_Start_L + i), static_cast<int>(v), SocketOf(d));
    // Each region counts its own data blocks, so a value going down never meets a block taken before.
    const uint32_t phys = SkipFrom(d, region_start(r) + ++m_taken[r], region_start(r));
    if (phys - region_start(r) >= kRegionBlocks)
      return FailPlacement(d, "Not enough good blocks in FS region %d for block %d, on DUT%d \n", static_cast<int>(r),
                           static_cast<int>(m_FS_Start_L + i), SocketOf(d));
    map[m_FS_Start_L + i] = phys;
  }
  return false;
}

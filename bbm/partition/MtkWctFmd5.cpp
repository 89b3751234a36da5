// Scheme 178's FMD 5 placement: partition 0 on the skip walk, the other code partitions on the image's map table,
// and the file-system regions as the image describes them (header, block table, reserved replacements per group),
// with the map pages that record each replacement.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <new>

#include "bbm/partition/MtkWct.h"
#include "codec/ByteOrder.h"
#include "platform/Kernel.h"

namespace {
constexpr uint32_t kMapEntryChunk = 512;  // map-table entries read at a time
}  // namespace

// The FMD 5 regions of every disk: header and table from the image, each checked against the device, the disk
// and the region's own sizes before any of it indexes. The first pass counts them, the second keeps them.
void BBMgr_MTK_WCT::ReadRegions() {
  dbgwrite("BBMgr_MTK_WCT: MakeFSData\n");
  uint32_t disk_start[kParts], disk_blocks[kParts];
  uint32_t disk_num = 0;
  if (m_mode == 1) {
    for (uint32_t i = m_C; i < m_max_parts; ++i)
      if (m_part[i].Used()) {
        disk_start[disk_num] = m_part[i].start;
        disk_blocks[disk_num++] = m_part[i].size;
      }
  } else {
    disk_start[disk_num] = m_FS_Start_L;
    disk_blocks[disk_num++] = m_logical_blk_num;
  }
  const uint32_t n = m_dev_blocks, prog = NumBlocksProgGet(), main = m_mainarea_sz_bytes;
  const uint64_t block_bytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
  uint32_t regions = 0, most_entries = 1;
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < disk_num; ++k) {
      const uint64_t disk_end = uint64_t(disk_start[k]) + disk_blocks[k];
      if (disk_end > prog)
        RaiseF(kErrParam, kLineRegionTable,
               "Image Error: the file system disk at block %" PRIu32 " (%" PRIu32 " blocks) reaches beyond the %" PRIu32
               " blocks programmed",
               disk_start[k], disk_blocks[k], prog);
      for (uint64_t idx = 0; idx < disk_blocks[k]; ++r) {
        const uint32_t b = static_cast<uint32_t>(disk_start[k] + idx);
        uint8_t head[kRegionHeaderBytes];
        ReadImage(b * block_bytes, head, kRegionHeaderBytes);
        SwapPairs(head, kRegionHeaderBytes);
        Region g{};
        g.first = b;
        g.map_offset = bytes::LoadLE32(head);
        g.groups = bytes::LoadLE32(head + 4);
        g.entries_num = bytes::LoadLE32(head + 8);
        g.data_num = bytes::LoadLE32(head + 12);
        g.reserved_start = bytes::LoadLE32(head + 20);
        g.table_size = bytes::LoadLE32(head + 28);
        g.first_disk = k == 0;
        // The header and table lie in the lead blocks; the map block and the data blocks inside the disk; the
        // mapping table inside the map block, its next-slot row inside one page.
        if (g.groups == 0 || g.groups > kMaxGroups)
          RaiseF(kErrParam, kLineGroups,
                 "Image Error: FS region %" PRIu32 " (block %" PRIu32 "): GroupNum %" PRIu32 " is not 1..%" PRIu32, r,
                 b, g.groups, kMaxGroups);
        if (g.entries_num == 0 || g.entries_num > n || g.data_num > g.entries_num || g.reserved_start > g.entries_num)
          RaiseF(kErrParam, kLineRegionSizes,
                 "Image Error: FS region %" PRIu32 " (block %" PRIu32 "): PhysicalBlkNum %" PRIu32
                 ", DataBlknum %" PRIu32 ", RvdBlkStartAddr %" PRIu32 " do not fit %" PRIu32 " blocks",
                 r, b, g.entries_num, g.data_num, g.reserved_start, n);
        const uint64_t region_end = uint64_t(b) + g.map_offset + 1 + g.data_num;
        if (g.map_offset == 0 || region_end > disk_end ||
            kRegionHeaderBytes + 4ull * g.entries_num > block_bytes * g.map_offset)
          RaiseF(kErrParam, kLineRegionExtent,
                 "Image Error: FS region %" PRIu32 " (block %" PRIu32 "): MapBlkOffset %" PRIu32 ", DataBlknum %" PRIu32
                 " do not fit its table and its disk (to block %" PRIu64 ")",
                 r, b, g.map_offset, g.data_num, disk_end - 1);
        if (g.table_size < 16 || g.table_size > uint64_t(m_pages_per_blk) * main ||
            (g.table_size - 16) % main + 2ull * g.groups > main)
          RaiseF(kErrParam, kLineRegionTableSize,
                 "Image Error: FS region %" PRIu32 " (block %" PRIu32 "): mapping_table_size %" PRIu32
                 " does not fit the map block with %" PRIu32 " groups",
                 r, b, g.table_size, g.groups);
        if (pass == 0 && g.entries_num > most_entries) most_entries = g.entries_num;
        if (pass == 1) {
          m_regions[r] = g;
          ReadRegionTable(r);
        }
        idx += uint64_t(g.map_offset) + 1 + g.data_num;
      }
    }
    if (pass == 0) {
      regions = r;
      delete[] m_regions;
      delete[] m_region_entries;
      m_regions = new (std::nothrow) Region[regions != 0 ? regions : 1];
      m_region_entries = new (std::nothrow) uint32_t[most_entries];
      if (m_regions == nullptr || m_region_entries == nullptr)
        Raise(kErrParam, kLineBuffers, "No enough memory for the FS region tables");
    }
  }
  m_region_num = regions;
  dbgprintf("m_region_num = %d \n", static_cast<int>(regions));
  if (m_logical_remap_blk == nullptr || m_remap_blk_regions != regions) {
    HostFree(m_logical_remap_blk);
    m_logical_remap_blk = HostAllocOf<uint32_t>(2 * (regions != 0 ? regions : 1), "the FS map blocks", kLineBuffers);
    m_remap_blk_regions = regions;
  }
  std::memset(m_logical_remap_blk, 0xFF, 8u * (regions != 0 ? regions : 1));
  for (uint32_t r = 0; r < regions; ++r) {
    m_logical_remap_blk[2 * r] = m_regions[r].MapBlock();
    m_logical_remap_blk[2 * r + 1] = m_regions[r].table_size;
    dbgprintf("m_logical_remap_blk[%d].log_blk_num = %d \n", static_cast<int>(r),
              static_cast<int>(m_regions[r].MapBlock()));
  }
}

// Region r's block table from the image into m_region_entries: entry j at the region's first byte + 48 + 4j.
void BBMgr_MTK_WCT::ReadRegionTable(uint32_t r) {
  const Region& g = m_regions[r];
  const uint64_t at = uint64_t(g.first) * m_pages_per_blk * m_page_sz_bytes + kRegionHeaderBytes;
  uint8_t* raw = reinterpret_cast<uint8_t*>(m_region_entries);
  ReadImage(at, raw, 4u * g.entries_num);
  SwapPairs(raw, 4u * g.entries_num);
  // In place: word j is read before it is written, and no later word is touched.
  for (uint32_t j = 0; j < g.entries_num; ++j) {
    const uint32_t v = bytes::LoadLE32(raw + 4 * j);
    if ((v >> 8) >= m_dev_blocks || (v & 0xFFu) >= g.groups)
      RaiseF(kErrParam, kLineRegionEntry,
             "Image Error: FS region %" PRIu32 " entry %" PRIu32 " (block %" PRIu32 ", group %" PRIu32
             ") lies beyond the device or the region's %" PRIu32 " groups",
             r, j, v >> 8, v & 0xFFu, g.groups);
    m_region_entries[j] = v;
  }
}

// A word of the main-area byte stream: main address a lies at image address a + (a / main) x spare.
uint32_t BBMgr_MTK_WCT::MainStreamWord(uint64_t a) {
  uint8_t w[4];
  for (unsigned i = 0; i < 4; ++i) {
    const uint64_t ai = a + i;
    ReadImage(ai + (ai / m_mainarea_sz_bytes) * m_spare_sz_bytes, w + i, 1);
  }
  SwapPairs(w, 4);
  return bytes::LoadLE32(w);
}

// Entry i of the FMD 5 map table (i below the device's block count), read in runs as the maps need them.
uint32_t BBMgr_MTK_WCT::MapTableEntry(uint32_t i) {
  while (i >= m_map_entries_read) {
    const uint32_t to =
        m_map_entries_read + kMapEntryChunk < m_dev_blocks ? m_map_entries_read + kMapEntryChunk : m_dev_blocks;
    for (uint32_t k = m_map_entries_read; k < to; ++k)
      m_map_entries[k] = MainStreamWord(uint64_t(m_map_table) + 4 + 4ull * k);
    m_map_entries_read = to;
  }
  const uint32_t v = m_map_entries[i];
  if (v >= m_dev_blocks)
    RaiseF(kErrParam, kLineMapEntry,
           "Image Error: map table entry %" PRIu32 " (block %" PRIu32 ") lies beyond the device (%" PRIu32 " blocks)",
           i, v, m_dev_blocks);
  return v;
}

// FMD 5: partition 0 on the skip walk from 0, the other code partitions on the map table's entries from the one
// after partition 0's last block, a bad entry passed over.
bool BBMgr_MTK_WCT::Fmd5Code(unsigned d) {
  uint32_t* map = m_block_map[d];
  uint32_t* index = m_index[d];
  const Partition& p0 = m_part[0];
  for (uint32_t k = 0; k < p0.size; ++k) {
    const uint32_t phys = SkipFrom(d, k, 0);
    if (phys >= m_dev_blocks)
      return FailPlacement(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                           static_cast<int>(m_H + k), static_cast<int>(phys), SocketOf(d));
    map[m_H + k] = phys;
  }
  if (m_C < 2) return false;
  uint32_t k = 0;
  if (p0.size != 0) {
    const uint32_t last = map[m_H + p0.size - 1];
    while (k < m_dev_blocks && MapTableEntry(k) != last) ++k;
    if (k >= m_dev_blocks)
      return FailPlacement(d, "The map table holds no entry for block %d, on DUT%d \n", static_cast<int>(last),
                           SocketOf(d));
    ++k;
  }
  const bool has_part3 = m_max_parts > 3;
  for (uint32_t p = 1; p < m_C; ++p) {
    const Partition& prev = m_part[p - 1];
    if (p >= 2 && prev.max_blocks != 0) {
      if (prev.size == 0 || index[prev.start] == kNoBlock)
        return FailPlacement(d, "Partition %d has no first block for its reservation, on DUT%d \n",
                             static_cast<int>(p - 1), SocketOf(d));
      const uint64_t to = uint64_t(index[prev.start]) + prev.max_blocks;
      // The partition before outgrew its reservation: its last entry lies at or beyond the next one's first.
      if (prev.size != 0 && index[prev.start + prev.size - 1] >= to)
        return FailPlacement(d,
                             "Partition %d ends on block %d, beyond its %d reserved blocks from block %d, on DUT%d \n",
                             static_cast<int>(p - 1), static_cast<int>(map[prev.start + prev.size - 1]),
                             static_cast<int>(prev.max_blocks), static_cast<int>(map[prev.start]), SocketOf(d));
      k = to < m_dev_blocks ? static_cast<uint32_t>(to) : m_dev_blocks;
    }
    const uint64_t following = p == 1 ? uint64_t(m_H) + p0.size : prev.End();
    if (has_part3 && following == m_part[3].start) k += kFreeBeforePart3;
    const Partition& part = m_part[p];
    for (uint32_t b = 0; b < part.size; ++b) {
      while (k < m_dev_blocks && Listed(d, MapTableEntry(k))) ++k;
      if (k >= m_dev_blocks)
        return FailPlacement(d, "The map table runs out for block %d, on DUT%d \n", static_cast<int>(part.start + b),
                             SocketOf(d));
      map[part.start + b] = MapTableEntry(k);
      index[part.start + b] = k;
      ++k;
    }
  }
  return false;
}

// FMD 5 regions: each data block on its table entry, a bad one replaced by the next entry of its group from the
// reserved ones (each replacement recorded), the map block on the highest good group-0 entry.
bool BBMgr_MTK_WCT::Fmd5FileSystem(unsigned d) {
  uint32_t* map = m_block_map[d];
  RemapRecord* records = m_remap[d];
  std::memset(static_cast<void*>(records), 0xFF, sizeof(RemapRecord) * (m_blk_bad_max != 0 ? m_blk_bad_max : 1));
  uint32_t count = 0;
  uint32_t rvd[kMaxGroups];
  for (uint32_t r = 0; r < m_region_num; ++r) {
    const Region& g = m_regions[r];
    ReadRegionTable(r);
    const uint32_t* entry = m_region_entries;
    for (uint32_t i = 0; i < g.groups; ++i) rvd[i] = g.reserved_start;
    const uint32_t m = g.MapBlock();
    for (uint32_t j = 0; j < g.data_num; ++j) {
      const uint32_t l = m + 1 + j;
      uint32_t block = entry[j] >> 8;
      const uint32_t group = entry[j] & 0xFFu;
      while (Listed(d, block)) {
        uint32_t& at = rvd[group];
        while (at < g.entries_num && (entry[at] & 0xFFu) != group) ++at;
        if (at >= g.entries_num)
          return FailPlacement(d, "No replacement left in group %d of FS region %d for block %d, on DUT%d \n",
                               static_cast<int>(group), static_cast<int>(r), static_cast<int>(l), SocketOf(d));
        if (count >= m_blk_bad_max)
          return FailPlacement(d, "Too many FS replacements (%d allowed), on DUT%d \n", static_cast<int>(m_blk_bad_max),
                               SocketOf(d));
        block = entry[at] >> 8;
        const uint32_t slot = at / g.groups;
        records[count++] = RemapRecord{r, static_cast<uint16_t>(j), static_cast<uint8_t>(group),
                                       static_cast<uint16_t>(slot + 1), static_cast<uint16_t>(slot)};
        ++at;
      }
      map[l] = block;
    }
    if (g.first_disk && g.data_num != 0 && map[m + 1] < m_FS_Start_P)
      return FailPlacement(d, "FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start_P),
                           SocketOf(d), static_cast<int>(map[m + 1]));
    // The map block: from the top entry down to the first unused reserved entry of group 0.
    for (uint32_t i = g.entries_num - 1;; --i) {
      if (rvd[0] >= i)
        return FailPlacement(d, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", SocketOf(d));
      if (!Listed(d, entry[i] >> 8) && (entry[i] & 0xFFu) == 0) {
        map[m] = entry[i] >> 8;
        break;
      }
    }
  }
  m_remap_count[d] = count;
  return false;
}

void BBMgr_MTK_WCT::WriteFsMap(unsigned d, uint32_t r, uint32_t page, uint8_t* buf) const {
  const uint64_t lo = uint64_t(page) * m_mainarea_sz_bytes, hi = lo + m_mainarea_sz_bytes;
  const uint64_t next_at = uint64_t(m_logical_remap_blk[2 * r + 1]) - 16;
  for (uint32_t i = 0; i < m_remap_count[d]; ++i) {
    const RemapRecord& rec = m_remap[d][i];
    if (rec.region != r) continue;
    const uint64_t at = 2ull * rec.data_index;
    if (at >= lo && at < hi && at - lo + 2 <= m_mainarea_sz_bytes) bytes::StoreLE16(buf + (at - lo), rec.slot);
    if (next_at >= lo && next_at < hi) {
      const uint64_t to = next_at - lo + 2ull * rec.group;
      if (to + 2 <= m_mainarea_sz_bytes) bytes::StoreLE16(buf + to, rec.next_slot);
    }
  }
}

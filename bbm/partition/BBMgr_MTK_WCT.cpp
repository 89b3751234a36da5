// Scheme "MTK WCT/SE2/CS5 Style": a partitioned MTK image behind H header blocks (the start of partition 0), with
// code partitions skip-mapped from block 0 (FMD 4) or placed through the image's map table (FMD 5, "FMD Version"
// 0x500), and a file-system area in regions: FMD 4 computes 256-block regions with a pattern block each from
// "FielSystem Start Physical Block", FMD 5 takes each region's header and block table from the image and replaces
// bad data blocks from the same group. Per socket it patches the boot header, the FOTA header, the super block
// table, the partition list, the mapping tables, the extended header and the pattern pages, each with a fresh
// spare of the MTK codes (codec/MtkSpareEcc, version 1 or 2 by "ECC Version").
//
// Feature mode ("Feature set" & 3): 3 the list page in partition 1's last page; 2 the FOTA pages in partition 1;
// 1 the FOTA pages in partition 2, the extended header, five free blocks before partition 3 and file-system
// partitions from the first one with attribute bit 2; 0 no generated code pages.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <new>

#include "bbm/partition/MtkWct.h"
#include "codec/ByteOrder.h"
#include "platform/Kernel.h"

namespace {
constexpr size_t kNameBytes = 48;
// The extended header's block entries.
constexpr uint32_t kExEntriesAt = 32;
constexpr uint32_t kExEntries = 10;
constexpr uint32_t kExLastAt = 72;
// The boot header's feature-mode-1 word in each of its eight groups.
constexpr uint32_t kBootGroups = 8;
constexpr uint32_t kBootXorAt = 24;
}  // namespace

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
  m_block_map.Release();
  for (unsigned d = 0; d < kSockets; ++d) {
    HostFree(m_index[d]);
    HostFree(m_remap[d]);
    delete[] m_ex_header[d];
    delete[] m_bad_in_region[d];
  }
  HostFree(m_logical_remap_blk);
  delete[] m_pattern_data;
  delete[] m_fs_values;
  delete[] m_ex_image;
  delete[] m_regions;
  delete[] m_region_entries;
  delete[] m_map_entries;
  delete[] m_used;
  delete[] m_capacity;
  delete[] m_taken;
}

// ---- Initialize ----

void BBMgr_MTK_WCT::Initialize() {
  BadBlockMgr::Initialize();
  dbgwrite("BBMgr_MTK_WCT: Initialize\n");
  ReadParameters();
  ReadPartitions();
  CheckLayout();
  // Everything the image holds is read and checked before anything is selected.
  AllocateBuffers();
  ReadImageData();
  if (Fmd5() && m_fs) ReadRegions();
  SelectBlocks();
  dbgwrite("end of BBMgr_MTK_WCT: Initialize\n");
}

void BBMgr_MTK_WCT::ReadParameters() {
  RequireMtkGeometry(kLineGeometry);
  m_fmd = ParamValue(kFmdVersion);
  m_ecc = ParamValue(kEccVersion);
  m_mode = ParamValue(kFeatureSet) & 3u;
  m_map_table = ParamValue(kMapTableOffset);
  m_fs = false;
  m_FS_Start_L = m_dev_blocks;
  m_FS_Start_P = m_fs_phys_blocks = m_region_num = m_logical_blk_num = 0;
  m_ex_header0 = m_ex_header1 = m_ex_addr = 0;
  if (m_mode == 1) {
    const uint32_t ex = ParamValue(kExHeaderBlock);
    m_ex_header0 = ex & 0xFFFFu;
    m_ex_header1 = ex >> 16;
    m_ex_addr = ParamValue(kExHeaderAddr);
  } else {
    const uint32_t fs = ParamValue(kFsStart);
    if (fs != kNoBlock) {
      m_fs = true;
      m_FS_Start_L = fs;
      m_logical_blk_num = ImageWord(m_map_table);
      m_FS_Start_P = ParamValue(kFsStartPhys);
      m_fs_phys_blocks = ParamValue(kFsPhysBlocks);
      m_region_num = m_fs_phys_blocks >> 8;
    }
  }
}

void BBMgr_MTK_WCT::ReadPartitions() {
  m_max_parts = ParamValue(kMaxPartitions);
  if (m_max_parts == 0) Raise(kErrParam, kLineNoPartitions, "Image Error: Number of Partitions set to 0.");
  if (m_max_parts > kParts)
    RaiseF(kErrParam, kLineTooManyParts, "Image Error: Number of Partitions %" PRIu32 " exceeds %" PRIu32 ".",
           m_max_parts, kParts);
  m_C = m_mode == 1 ? 0 : m_max_parts;
  bool fs_found = false;
  const auto read = [&](uint32_t i, const char* what, bool mandatory) {
    char name[kNameBytes] = "";
    TextAppend(name, sizeof name, "MTK Partition %" PRIu32 " %s", i, what);
    const ParamRecord record{name, mandatory ? kParamMissedFeature : kParamOptional, kLineMissing};
    return ParamValue(record);
  };
  for (uint32_t i = 0; i < kParts; ++i) m_part[i] = Partition{};
  for (uint32_t i = 0; i < m_max_parts; ++i) {
    Partition& p = m_part[i];
    p.start = read(i, "Start", true);
    p.size = read(i, "Size", true);
    p.attr = read(i, "Attribute", false);
    p.max_blocks = read(i, "Max Blks", false);
    if (p.start != kNoBlock && p.start > m_dev_blocks)
      Raise(kErrParam, kLineStartBeyond, "Partition Address exceeds device size.");
    if (m_mode == 1 && !fs_found && (p.attr & kAttrFs) != 0) {
      fs_found = true;
      m_C = i;
      m_fs = true;
    }
  }
  m_H = m_part[0].start;
  if (m_mode == 1 && m_fs) m_FS_Start_L = m_part[m_C].start;
}

// The layout against the device, the array and itself; every number taken from the parameters is checked here.
void BBMgr_MTK_WCT::CheckLayout() {
  const uint32_t n = m_dev_blocks;
  if (!Fmd5() && m_mode < 2)
    RaiseF(kErrParam, kLineFmdMode, "FMD 4 (FMD Version 0x%" PRIX32 ") has no layout for feature mode %" PRIu32, m_fmd,
           m_mode);
  if (m_mode == 1 && !m_fs)
    Raise(kErrParam, kLineNoFsPart, "Feature mode 1 needs a file system partition (attribute bit 2)");
  const uint32_t least = m_mode == 1 ? 4 : m_mode == 2 ? 2 : 1;
  if (m_C < least)
    RaiseF(kErrParam, kLineCodeCount,
           "Feature mode %" PRIu32 " needs %" PRIu32 " code partitions or more (%" PRIu32 " given)", m_mode, least,
           m_C);
  if (m_mode == 1)
    for (uint32_t i = 0; i + 1 < m_C; ++i)
      if ((m_part[i].attr & kAttrUImage) != 0) Raise(kErrParam, kLineUImage, "U-Image is not the last code image");
  // Code partitions: used, inside the device, in ascending order below the file system; file-system partitions
  // after them in the same way.
  uint64_t end = 0;
  for (uint32_t i = 0; i < m_max_parts; ++i) {
    const Partition& p = m_part[i];
    if (!p.Used()) {
      if (i < m_C) RaiseF(kErrParam, kLineUnused, "MTK Partition %" PRIu32 " is a code partition but not used", i);
      continue;
    }
    if (p.End() > n)
      RaiseF(kErrParam, kLinePartBeyond,
             "MTK Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64 ") exceeds the device (%" PRIu32 " blocks)", i,
             p.start, p.End() - 1, n);
    if (p.start < end)
      RaiseF(kErrParam, kLineOrder,
             "MTK Partition %" PRIu32 " (block %" PRIu32 ") starts below the end of the one before it (block %" PRIu64
             ")",
             i, p.start, end);
    end = p.End();
    if (i + 1 == m_C && end > m_FS_Start_L)
      RaiseF(kErrParam, kLineFsStart,
             "The code partitions end at block %" PRIu64 ", behind the file system's start (block %" PRIu32 ")", end,
             m_FS_Start_L);
  }
  if (m_fs && m_FS_Start_L >= n)
    RaiseF(kErrParam, kLineFsStart,
           "The file system's start (block %" PRIu32 ") lies beyond the device (%" PRIu32 " blocks)", m_FS_Start_L, n);
  if (m_mode == 1) {
    const uint64_t ex_end = uint64_t(m_ex_addr) + kExHeaderBytes;
    if (m_ex_header0 >= NumBlocksProgGet() || m_ex_header1 >= NumBlocksProgGet() ||
        ex_end > uint64_t(m_pages_per_blk - 1) * m_mainarea_sz_bytes + m_mainarea_sz_bytes)
      RaiseF(kErrParam, kLineExHeader,
             "The extended header (blocks %" PRIu32 " and %" PRIu32 ", bytes %" PRIu32 "..%" PRIu64
             ") lies beyond the blocks programmed or its block",
             m_ex_header0, m_ex_header1, m_ex_addr, ex_end - 1);
  }
  // Every code block is translated: the code area lies below the blocks programmed.
  if (uint64_t(m_fs ? m_FS_Start_L : end) > NumBlocksProgGet())
    RaiseF(kErrParam, kLineProgrammed,
           "The MTK layout's logical blocks 0..%" PRIu64 " reach beyond the %" PRIu32 " blocks programmed",
           uint64_t(m_fs ? m_FS_Start_L : end) - 1, NumBlocksProgGet());
  if (!Fmd5() && m_fs) CheckFmd4Area();
}

void BBMgr_MTK_WCT::AllocateBuffers() {
  if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks))
    RaiseF(kErrParam, kLineBuffers, "No enough memory for the block map (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_page_buf[d] == nullptr) m_page_buf[d] = NewBuffer(m_page_sz_bytes, 0xFF, "the page buffers", kLineBuffers);
    if (Fmd5() && m_index[d] == nullptr) {
      m_index[d] = HostAllocOf<uint32_t>(m_dev_blocks, "the map table index", kLineBuffers);
      std::memset(m_index[d], 0xFF, m_dev_blocks * 4u);
    }
    if (m_mode == 1 && m_ex_header[d] == nullptr)
      m_ex_header[d] = NewBuffer(kExHeaderBytes, 0, "the extended headers", kLineBuffers);
  }
  if (m_used == nullptr) m_used = NewBuffer(m_dev_blocks, 0, "the block owners", kLineBuffers);
  if (!Fmd5() && m_pattern_data == nullptr && m_fs)
    m_pattern_data = NewBuffer(m_page_sz_bytes, 0xFF, "the pattern page", kLineBuffers);
  if (m_mode == 1 && m_ex_image == nullptr)
    m_ex_image = NewBuffer(kExHeaderBytes, 0, "the extended header", kLineBuffers);
  if (Fmd5() && m_map_entries == nullptr) {
    m_map_entries = new (std::nothrow) uint32_t[m_dev_blocks];
    if (m_map_entries == nullptr) Raise(kErrParam, kLineBuffers, "No enough memory for the map table");
  }
  m_map_entries_read = 0;
  if (!Fmd5() && m_fs) {
    for (unsigned d = 0; d < kSockets; ++d) {
      delete[] m_bad_in_region[d];
      m_bad_in_region[d] = new (std::nothrow) uint32_t[m_region_num]();
      if (m_bad_in_region[d] == nullptr) Raise(kErrParam, kLineBuffers, "No enough memory for the region counts");
    }
    m_bad_in_region_num = m_region_num;
    delete[] m_capacity;
    delete[] m_taken;
    m_capacity = new (std::nothrow) int64_t[m_region_num]();
    m_taken = new (std::nothrow) uint32_t[m_region_num]();
    if (m_capacity == nullptr || m_taken == nullptr)
      Raise(kErrParam, kLineBuffers, "No enough memory for the region counts");
    delete[] m_fs_values;
    m_fs_values = nullptr;
    m_fs_values = NewBuffer(m_logical_blk_num * 4u + 4u, 0xFF, "the map table", kLineBuffers);
  }
  const uint32_t records = m_blk_bad_max != 0 ? m_blk_bad_max : 1;
  if (Fmd5() && m_fs)
    for (unsigned d = 0; d < kSockets; ++d)
      if (m_remap[d] == nullptr) {
        m_remap[d] = HostAllocOf<RemapRecord>(records, "the FS remap records", kLineBuffers);
        std::memset(static_cast<void*>(m_remap[d]), 0xFF, sizeof(RemapRecord) * records);
      }
}

void BBMgr_MTK_WCT::ReadImageData() {
  if (!Fmd5() && m_fs) {
    ReadImage(uint64_t(m_map_table) - m_page_sz_bytes, m_pattern_data, m_page_sz_bytes);
    ReadImage(uint64_t(m_map_table) + 4, m_fs_values, m_logical_blk_num * 4u);
    SwapPairs(m_fs_values, m_logical_blk_num * 4u);
  }
  if (m_mode == 1) {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t p0 = m_ex_addr / main, o = m_ex_addr % main;
    const uint64_t page0 = (uint64_t(m_ex_header0) * m_pages_per_blk + p0) * m_page_sz_bytes;
    const uint32_t first = o + kExHeaderBytes > main ? main - o : kExHeaderBytes;
    ReadImage(page0 + o, m_ex_image, first);
    if (first < kExHeaderBytes) ReadImage(page0 + m_page_sz_bytes, m_ex_image + first, kExHeaderBytes - first);
    SwapPairs(m_ex_image, kExHeaderBytes);
  }
}

void BBMgr_MTK_WCT::SelectBlocks() {
  FlashProgAPI* api = m_flashapi_p;
  for (uint32_t b = 0; b < m_H; ++b) api->SectorSelectSet(kSelectProgram, b, 0);
  api->SectorSelectCommit();
  if (m_fs && Fmd5()) {
    for (uint32_t r = 0; r < m_region_num; ++r) {
      const Region& g = m_regions[r];
      for (uint32_t b = g.first; b < g.MapBlock(); ++b) api->SectorSelectSet(kSelectProgram, b, 0);
      api->SectorSelectCommit();
      api->SectorSelectSet(kSelectProgram, g.MapBlock(), 1);
      api->SectorSelectCommit();
    }
  } else if (m_fs) {
    const uint32_t m = m_FS_Start_L + m_logical_blk_num;
    for (uint32_t b = m; b < m + m_region_num; ++b) api->SectorSelectSet(kSelectProgram, b, 1);
    api->SectorSelectCommit();
    for (uint32_t b = m + m_region_num; b < m_dev_blocks; ++b) api->SectorSelectSet(kSelectProgram, b, 0);
    api->SectorSelectCommit();
  }
  for (uint32_t i = 0; i < m_C; ++i) {
    const Partition& p = m_part[i];
    api->SectorSelectSet(kSelectProgram, p.start, 1);
    const uint32_t to = i + 1 < m_C ? m_part[i + 1].start : m_FS_Start_L;
    for (uint64_t b = p.End(); b < to; ++b) api->SectorSelectSet(kSelectProgram, static_cast<uint32_t>(b), 0);
    api->SectorSelectCommit();
  }
}

// ---- The image ----

void BBMgr_MTK_WCT::ReadImage(uint64_t addr, uint8_t* dst, uint32_t n) {
  if (n == 0) return;
  if (addr + n > 0xFFFFFFFFull)
    RaiseF(kErrParam, kLineAddress, "Image Error: image bytes %" PRIu64 "..%" PRIu64 " lie beyond 32-bit addresses",
           addr, addr + n - 1);
  uint8_t* at = dst;
  if (m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &at, n) < n)
    Raise(kErrImageBuf, kLineImageBuf, "ImageBufGet Failed");
}

uint32_t BBMgr_MTK_WCT::ImageWord(uint64_t addr) {
  uint8_t w[4];
  ReadImage(addr, w, 4);
  SwapPairs(w, 4);
  return bytes::LoadLE32(w);
}

// ---- Translation ----

int BBMgr_MTK_WCT::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  m_block_map.Translate(log, phys);
  if (phys[0] == BlockMap::kUnmapped) dbgprintf("unused %d blk has called\n", static_cast<int>(log));
  return 0;
}

// ---- The scan ----

void BBMgr_MTK_WCT::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (unsigned d = 0; d < kSockets; ++d) ClearPlacement(d);
}

void BBMgr_MTK_WCT::ClearPlacement(unsigned d) {
  m_block_map.Clear(d);
  if (m_index[d] != nullptr) std::memset(m_index[d], 0xFF, m_dev_blocks * 4u);
  m_remap_count[d] = 0;
}

uint32_t BBMgr_MTK_WCT::FirstGood(unsigned d, uint64_t from) const {
  const uint32_t good = from < m_dev_blocks ? NextGood(d, static_cast<uint32_t>(from), m_dev_blocks) : kNoBlock;
  return good != kNoBlock ? good : m_dev_blocks;
}

bool BBMgr_MTK_WCT::BadBlocksReadNotify() {
  dbgwrite("BBMgr_MTK_WCT: BadBlocksReadNotify\n");
  return MtkCore::BadBlocksReadNotify();
}

// FMD 4 outside feature mode 1 counts the bad blocks of its regions.
MtkCountedArea BBMgr_MTK_WCT::CountedArea() const {
  return MtkCountedArea{m_fs && m_mode != 1 && !Fmd5(), m_FS_Start_P, m_region_num, m_logical_blk_num};
}

void BBMgr_MTK_WCT::BeforeMapping() {
  dbgwrite(Fmd5() ? "BBMgr_MTK_WCT: FMD5MapBlocks\n" : "BBMgr_MTK_WCT: FMD4MapBlocks\n");
}

bool BBMgr_MTK_WCT::MapSocket(unsigned d) {
  ClearPlacement(d);
  if (Fmd5() ? Fmd5Code(d) : Fmd4Code(d)) return true;
  if (GivenUp(d)) return false;
  if (m_fs && (Fmd5() ? Fmd5FileSystem(d) : Fmd4FileSystem(d))) return true;
  if (GivenUp(d)) return false;
  return CheckSharing(d);
}

bool BBMgr_MTK_WCT::InCodePartition(uint32_t l) const {
  for (uint32_t i = 0; i < m_C; ++i)
    if (l >= m_part[i].start && l - m_part[i].start < m_part[i].size) return true;
  return false;
}

// No two blocks with data on one physical block: the blocks of the partitions and the file system keep theirs
// (two of them meeting fail the socket); a block between partitions that meets one gets no data.
bool BBMgr_MTK_WCT::CheckSharing(unsigned d) {
  uint32_t* map = m_block_map[d];
  std::memset(m_used, 0, m_dev_blocks);
  const uint32_t prog = NumBlocksProgGet();
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t l = 0; l < prog; ++l) {
      const uint32_t phys = map[l];
      if (phys == BlockMap::kUnmapped) continue;
      const bool gap = l < m_FS_Start_L && !InCodePartition(l);
      if (gap != (pass == 1)) continue;
      if (m_used[phys] == 0) {
        m_used[phys] = 1;
      } else if (gap) {
        map[l] = BlockMap::kUnmapped;
      } else {
        return FailPlacement(d, "Block %d would share block %d with another block, on DUT%d \n", static_cast<int>(l),
                             static_cast<int>(phys), SocketOf(d));
      }
    }
  return false;
}

// The extended header of each socket: the image's 128 bytes with partition 1's placement at bytes 32..75.
void BBMgr_MTK_WCT::MakeExHeaderPage() {
  if (m_mode != 1) return;
  const Partition& p1 = m_part[1];
  const uint32_t f = m_ex_header0 == 0 ? 0 : p1.start;
  const uint64_t last = p1.size != 0 ? p1.End() - 1 : p1.start;
  for (unsigned d = 0; d < kSockets; ++d) {
    uint8_t* ex = m_ex_header[d];
    std::memcpy(ex, m_ex_image, kExHeaderBytes);
    for (uint32_t k = 0; k < kExEntries && f + k <= last; ++k) bytes::StoreLE32(ex + kExEntriesAt + 4 * k, T(d, f + k));
    bytes::StoreLE32(ex + kExLastAt, T(d, last));
  }
}

// ---- Page data ----

// The socket's placement of logical block l: the map-table index under FMD 5, the physical block under FMD 4.
uint32_t BBMgr_MTK_WCT::T(unsigned d, uint64_t l) const {
  if (l >= m_dev_blocks) return BlockMap::kUnmapped;
  if (Fmd5()) return m_index[d] != nullptr ? m_index[d][l] : BlockMap::kUnmapped;
  return m_block_map[d] != nullptr ? m_block_map[d][l] : BlockMap::kUnmapped;
}

BBMgr_MTK_WCT::PageKind BBMgr_MTK_WCT::FotaKind(uint32_t page, uint32_t* arg) const {
  if (page >= kFotaPages) return kImagePage;
  *arg = page;
  return kFota;
}

BBMgr_MTK_WCT::PageKind BBMgr_MTK_WCT::CodeMapKind(uint32_t blk, uint32_t page, uint32_t first, uint32_t* arg) const {
  for (uint32_t q = first; q < m_C; ++q) {
    const Partition& p = m_part[q];
    if (p.start != blk) continue;
    if ((p.attr & kAttrMapped) == 0) return kImagePage;
    const bool from_page1 = m_mode == 1 && (p.attr & kAttrMapFromPage1) != 0;
    if (from_page1 && page == 0) return kImagePage;
    const uint64_t a = uint64_t(from_page1 ? page - 1 : page) * (m_mainarea_sz_bytes / 4);
    if (a > p.size) return kImagePage;
    *arg = q;
    return kCodeMap;
  }
  return kImagePage;
}

BBMgr_MTK_WCT::PageKind BBMgr_MTK_WCT::KindOf(uint32_t blk, uint32_t page, uint32_t* arg) const {
  if (blk == m_H && page == 0) {
    dbgwrite("blk == 0 &&  page_num == 0\n");
    return kBootHeader;
  }
  const uint32_t main = m_mainarea_sz_bytes;
  if (blk < m_FS_Start_L) {
    switch (m_mode) {
      case 3:
        if (m_C > 1 && blk == m_part[1].start && page == m_pages_per_blk - 1) return kList;
        return CodeMapKind(blk, page, 2, arg);
      case 2:
        if (blk == m_part[1].start) return FotaKind(page, arg);
        return CodeMapKind(blk, page, 3, arg);
      case 1:
        if (blk == m_ex_header0 || blk == m_ex_header1) {
          const uint32_t p0 = m_ex_addr / main, p1 = (m_ex_addr + kExHeaderBytes) / main;
          return page == p0 || page == p1 ? kExHeader : kImagePage;
        }
        if (blk == m_part[2].start) return FotaKind(page, arg);
        return CodeMapKind(blk, page, 4, arg);
      default:
        return kImagePage;
    }
  }
  if (m_mode == 1) {
    for (uint32_t r = 0; r < m_region_num && m_logical_remap_blk != nullptr; ++r)
      if (blk == m_logical_remap_blk[2 * r] && uint64_t(page) * main < m_logical_remap_blk[2 * r + 1]) {
        dbgprintf("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", static_cast<int>(blk),
                  static_cast<int>(page), static_cast<int>(r));
        *arg = r;
        return kFsMap;
      }
    return kImagePage;
  }
  // The pattern pages are FMD 4's; under FMD 5 those blocks are image blocks.
  const uint64_t p_log = uint64_t(m_FS_Start_L) + m_logical_blk_num;
  if (!Fmd5() && m_fs && page == 0 && blk >= p_log && blk - p_log < m_region_num) {
    *arg = static_cast<uint32_t>(blk - p_log);
    return kPattern;
  }
  return kImagePage;
}

int BBMgr_MTK_WCT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  uint32_t arg = 0;
  const PageKind kind = KindOf(blk, page, &arg);
  if (kind == kImagePage) return result;
  PatchSockets(kind, arg, blk, page, kind == kPattern ? m_pattern_data : data[0], true, mode, data);
  return result;
}

void BBMgr_MTK_WCT::PatchPage(uint32_t kind, uint32_t arg, unsigned d, uint32_t, uint32_t page, uint8_t* buf) {
  switch (kind) {
    case kBootHeader:
      WriteBootHeader(d, buf);
      break;
    case kFota:
      PatchFotaPage(d, arg, buf);
      return;
    case kList:
      WriteList(d, buf);
      break;
    case kCodeMap:
      WriteCodeMap(d, arg, page, buf);
      break;
    case kExHeader:
      WriteExHeader(d, page, buf);
      break;
    case kFsMap:
      WriteFsMap(d, arg, page, buf);
      WriteSpare(buf, true, 0);
      return;
    case kPattern:
      PatchPatternPage(buf, arg < m_bad_in_region_num ? m_bad_in_region[d][arg] : 0);
      return;
    default:
      return;
  }
  WriteSpare(buf, false, 0);
}

void BBMgr_MTK_WCT::WriteSpare(uint8_t* buf, bool special, int32_t value) const {
  // Special pages code all four sectors; the value goes there under FMD 4 only.
  WriteMtkSpare(buf, Ecc2(), special, value, codec::MtkSpecialForm{4, !Fmd5()});
}

void BBMgr_MTK_WCT::WriteBootHeader(unsigned d, uint8_t* buf) const {
  const uint64_t below = m_C > 1 ? m_part[1].start : uint64_t(m_H) + m_part[0].size;
  uint16_t entries[mtk_page::kBootEntries];
  for (uint32_t i = 0; i < mtk_page::kBootEntries; ++i) {
    const uint64_t l = uint64_t(m_H) + 1 + i;
    entries[i] = static_cast<uint16_t>(l < below ? T(d, l) : 0);
  }
  mtk_page::PutBootEntries(buf, entries);
  if (m_mode != 1) return;
  uint8_t x[4] = {0, 0, 0, 0};
  for (uint32_t k = 0; k < kExHeaderBytes / 4; ++k)
    for (unsigned b = 0; b < 4; ++b) x[b] ^= m_ex_header[d][4 * k + b];
  for (uint32_t g = 0; g < kBootGroups; ++g)
    for (unsigned b = 0; b < 4; ++b) buf[64 * g + kBootXorAt + b] ^= x[b];
}

void BBMgr_MTK_WCT::WriteSuperBlock(unsigned d, uint8_t* buf) const {
  const uint32_t q0 = m_mode == 1 ? 3 : 2, end = CodeEndIndex();
  bytes::StoreLE32(buf + 4, m_mode == 1 ? m_C - (HasUImage() ? 4 : 3) : m_C - 2);
  for (uint32_t s = 0; s < mtk_page::kSuperSlots; ++s) {
    const uint32_t q = q0 + s;
    const Partition* p = q < end ? &m_part[q] : nullptr;
    mtk_page::PutSuperSlot(buf, s, p != nullptr ? T(d, p->start) : 0, p != nullptr ? T(d, p->End() - 1) : 0,
                           p != nullptr ? p->max_blocks : 0);
  }
  // The U-Image's first and last block in the 16 bytes at 128.
  mtk_page::PutSuperSpare(buf);
  const Partition& u = m_part[m_C - 1];
  if ((u.attr & kAttrUImage) != 0) {
    bytes::StoreLE32(buf + mtk_page::kSuperSpareAt, T(d, u.start));
    bytes::StoreLE32(buf + mtk_page::kSuperSpareAt + 4, T(d, u.End() - 1));
  }
  mtk_page::PutSuperSum(buf);
}

void BBMgr_MTK_WCT::WriteList(unsigned d, uint8_t* buf) const {
  const uint32_t q0 = m_mode == 3 ? 1 : 2, end = CodeEndIndex();
  uint8_t* rec0 = mtk_page::ListRecord(buf, 0);
  for (uint32_t r = 0; r < mtk_page::kListRecords; ++r) {
    const uint32_t q = q0 + r;
    uint8_t* rec = mtk_page::ListRecord(buf, r);
    const bool listed = q < end;
    const uint32_t value = listed ? T(d, m_part[q].start) : 0;
    bytes::StoreLE32(rec, m_mode == 1 && r == 0 ? 0 : value);
    if (q < m_max_parts) {
      if ((m_part[q].attr & kAttrMapped) != 0)
        mtk_page::PutTag(rec + 4, "ENFB");
      else if ((m_part[q].attr & kAttrResb) != 0)
        mtk_page::PutTag(rec + 4, "RESB");
    }
    if (listed && (m_part[q].attr & kAttrFirstRecord) != 0 && !(m_mode == 1 && r == 0)) bytes::StoreLE32(rec0, value);
  }
  const uint32_t count = m_mode == 3 ? m_C - 1 : m_mode == 2 ? m_C - 2 : m_C - (HasUImage() ? 3 : 2);
  bytes::StoreLE32(buf + mtk_page::kListCountAt, count);
}

// Page p of partition q's first block: entries a .. a + n - 1 of T(S + 1 + ...), a = p x (main / 4).
void BBMgr_MTK_WCT::WriteCodeMap(unsigned d, uint32_t q, uint32_t page, uint8_t* buf) const {
  const Partition& p = m_part[q];
  const uint32_t e = m_mainarea_sz_bytes / 4;
  const bool from_page1 = m_mode == 1 && (p.attr & kAttrMapFromPage1) != 0;
  const uint64_t a = uint64_t(from_page1 ? page - 1 : page) * e;
  const uint64_t n = p.size - a < e ? p.size - a : e;
  for (uint64_t k = 0; k < n; ++k) bytes::StoreLE32(buf + 4 * k, T(d, uint64_t(p.start) + 1 + a + k));
}

void BBMgr_MTK_WCT::WriteExHeader(unsigned d, uint32_t page, uint8_t* buf) const {
  const uint32_t main = m_mainarea_sz_bytes;
  const uint32_t p0 = m_ex_addr / main, o = m_ex_addr % main;
  const uint32_t first = o + kExHeaderBytes > main ? main - o : kExHeaderBytes;
  if (page == p0) std::memcpy(buf + o, m_ex_header[d], first);
  if (page == p0 + 1 && first < kExHeaderBytes) std::memcpy(buf, m_ex_header[d] + first, kExHeaderBytes - first);
}

BB_SCHEME_REGISTER(BBMgr_MTK_WCT)

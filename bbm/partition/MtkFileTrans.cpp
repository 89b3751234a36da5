// The MTK file-translation layout.
#include "bbm/partition/MtkFileTrans.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/ByteOrder.h"
#include "codec/MtkSpareEcc.h"
#include "platform/Kernel.h"

namespace {
// The lines of the layout's errors.
constexpr uint16_t kLineMissingParam = 118;
constexpr uint16_t kLineStartBeyond = 127;
constexpr uint16_t kLineFsBeyond = 151;
constexpr uint16_t kLineFsBlocks = 153;
constexpr uint16_t kLineCodeArea = 161;
constexpr uint16_t kLineOverlap = 170;
constexpr uint16_t kLineProgrammed = 178;
constexpr uint16_t kLineTableAddress = 184;
constexpr uint16_t kLineGeometry = 190;
constexpr uint16_t kLineBlockMap = 212;
constexpr uint16_t kLineBuffers = 216;
constexpr uint16_t kLineImageBuf = 336;
constexpr uint32_t kErrImageBuf = 552;

constexpr size_t kNameBytes = 48;
constexpr size_t kMsgBytes = 192;
constexpr uint32_t kImageChunk = 4096;  // bytes per ImageBufGet of the placement table
}  // namespace

MtkFileTrans::~MtkFileTrans() {
  m_block_map.Release();
  ReleaseRegionBuffers();
}

void MtkFileTrans::ReleaseRegionBuffers() {
  for (auto& counts : m_BadBlksInRegion) {
    delete[] counts;
    counts = nullptr;
  }
  delete[] m_placement;
  delete[] m_fs_used;
  delete[] m_budget;
  m_placement = nullptr;
  m_fs_used = nullptr;
  m_budget = nullptr;
  m_buffers_regions = 0;
  m_buffers_logical = 0;
}

// ---- Initialize ----

void MtkFileTrans::Initialize() {
  BadBlockMgr::Initialize();
  ReadPartitions();
  CheckPartitions();
  CheckLayout();
  AllocateBuffers();
  SelectBlocks();
}

void MtkFileTrans::ReadPartitions() {
  m_Codepart_num = 0;
  m_code_parts = kParts;
  m_FS_Start = 0;
  m_region_num = 0;
  m_logical_blk_num = 0;
  m_fs = false;
  bool fs_found = false;
  const auto read = [&](uint32_t i, const char* what) {
    char name[kNameBytes] = "";
    TextAppend(name, sizeof name, "MTK Partition %" PRIu32 " %s", i + 1, what);
    uint32_t value = 0;
    SFValueGetPrivate(name, &value, kLineMissingParam, SchemeFile());
    return value;
  };
  for (uint32_t i = 0; i < kParts; ++i) {
    Partition& p = m_part[i];
    p.start = read(i, "Start");
    p.size = read(i, "Size");
    p.code_flag = read(i, "CodeFlag");
    p.flag = read(i, m_layout->flag_name);
    p.max_blocks = m_layout->max_blocks ? read(i, "Max blocks") : 0;
    if (p.start != kNoBlock && p.start > m_dev_blocks)
      Raise(kErrParam, kLineStartBeyond, "Partition Address exceeds device size.");
    if (fs_found || p.code_flag != 0) continue;
    // The first partition with CodeFlag 0 holds the file system; the partitions after it are not used.
    fs_found = true;
    m_code_parts = i;
    const uint32_t logical = m_layout->max_blocks ? p.max_blocks : p.flag;
    if (p.start == kNoBlock) {
      m_FS_Start = m_dev_blocks;
    } else {
      m_fs = true;
      m_FS_Start = p.start;
      m_region_num = p.size >> 8;
      m_Codepart_num = i;
      m_logical_blk_num = logical;
    }
  }
  // Without a file-system partition the whole device is code area, as with a file-system Start of -1.
  if (!fs_found) m_FS_Start = m_dev_blocks;
  if (m_layout->version_and_features) {
    SFValueGetPrivate("Version", &m_version, kLineMissingParam, SchemeFile());
    SFValueGetPrivate("Feature set", &m_features, kLineMissingParam, SchemeFile());
  }
  Trace("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", static_cast<int>(m_region_num),
        static_cast<int>(m_logical_blk_num), static_cast<int>(m_Codepart_num));
}

// Every block number the layout takes from the parameters is checked here, before it indexes a map.
void MtkFileTrans::CheckPartitions() {
  const uint32_t n = m_dev_blocks;
  const uint64_t fs_start = m_FS_Start;
  if (m_fs) {
    const Partition& fs = m_part[m_code_parts];
    if (uint64_t(fs.start) + fs.size > n)
      RaiseF(kErrParam, kLineFsBeyond,
             "MTK Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64 ") exceeds the device (%" PRIu32 " blocks)",
             m_code_parts + 1, fs.start, uint64_t(fs.start) + fs.size - 1, n);
    if (uint64_t(m_logical_blk_num) > uint64_t(kRegionSlots) * m_region_num)
      RaiseF(kErrParam, kLineFsBlocks,
             "MTK Partition %" PRIu32 ": %" PRIu32 " file system blocks do not fit %" PRIu32 " regions of %" PRIu32
             " data blocks",
             m_code_parts + 1, m_logical_blk_num, m_region_num, kRegionSlots);
  }
  // Code partitions lie below the file-system partition (or inside the device), each one block at least there.
  for (uint32_t i = 0; i < m_code_parts; ++i) {
    const Partition& p = m_part[i];
    if (!p.Used()) continue;
    const uint64_t end = uint64_t(p.start) + (p.size != 0 ? p.size : 1);
    if (end > fs_start)
      RaiseF(kErrParam, kLineCodeArea,
             "MTK Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64
             ") reaches beyond the code area (blocks 0..%" PRIu64 ")",
             i + 1, p.start, end - 1, fs_start - 1);
  }
  // Used partitions whose blocks overlap.
  const uint32_t used_parts = m_fs ? m_code_parts + 1 : m_code_parts;
  for (uint32_t i = 0; i < used_parts; ++i) {
    const Partition& a = m_part[i];
    if (!a.Used() || a.size == 0) continue;
    for (uint32_t j = i + 1; j < used_parts; ++j) {
      const Partition& b = m_part[j];
      if (!b.Used() || b.size == 0 || uint64_t(a.start) + a.size <= b.start || uint64_t(b.start) + b.size <= a.start)
        continue;
      RaiseF(kErrParam, kLineOverlap,
             "Partitions overlap: MTK Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64
             ") and MTK Partition %" PRIu32 " (blocks %" PRIu32 "..%" PRIu64 ")",
             i + 1, a.start, uint64_t(a.start) + a.size - 1, j + 1, b.start, uint64_t(b.start) + b.size - 1);
    }
  }
  // Every logical block that carries data lies below the blocks the algorithm programs.
  uint64_t logical_end = fs_start + m_logical_blk_num + m_region_num;
  if (!m_fs)
    for (uint32_t i = logical_end = 0; i < m_code_parts; ++i)
      if (m_part[i].Used() && m_part[i].End() > logical_end) logical_end = m_part[i].End();
  if (logical_end > NumBlocksProgGet())
    RaiseF(kErrParam, kLineProgrammed,
           "The MTK layout's logical blocks 0..%" PRIu64 " reach beyond the %" PRIu32 " blocks programmed",
           logical_end - 1, NumBlocksProgGet());
  if (m_fs) {
    const uint64_t table = logical_end * m_pages_per_blk * m_page_sz_bytes + uint64_t(m_logical_blk_num) * 4;
    if (table > 0xFFFFFFFFull)
      RaiseF(kErrParam, kLineTableAddress,
             "The MTK placement table at image block %" PRIu64 " lies beyond the image's 32-bit addresses",
             logical_end);
  }
  RequireMtkGeometry(kLineGeometry);
}

void MtkFileTrans::AllocateBuffers() {
  if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks))
    RaiseF(kErrParam, kLineBlockMap, "No enough memory for the block map (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
  AllocatePageBuffers(kLineBuffers);
  if (!m_fs || (m_buffers_regions == m_region_num && m_buffers_logical == m_logical_blk_num && m_budget != nullptr))
    return;
  ReleaseRegionBuffers();
  const uint32_t regions = m_region_num != 0 ? m_region_num : 1;
  for (auto& counts : m_BadBlksInRegion) {
    counts = new (std::nothrow) uint32_t[regions]();
    if (counts == nullptr) Raise(kErrParam, kLineBuffers, "No enough memory for the region counts");
  }
  m_budget = new (std::nothrow) int64_t[regions]();
  if (m_budget == nullptr) Raise(kErrParam, kLineBuffers, "No enough memory for the region counts");
  m_fs_used = NewBuffer(regions * kRegionBlocks, 0, "the file system blocks", kLineBuffers);
  m_placement = NewBuffer(m_logical_blk_num * 4u + 4u, 0xFF, "the placement table", kLineBuffers);
  m_buffers_regions = m_region_num;
  m_buffers_logical = m_logical_blk_num;
}

void MtkFileTrans::SelectBlocks() {
  for (uint32_t i = 0; i < m_Codepart_num; ++i)
    if (m_part[i].Used()) m_flashapi_p->SectorSelectSet(kSelectProgram, m_part[i].start, 1);
  if (!m_fs) return;
  const uint32_t fs = m_FS_Start, l = m_logical_blk_num, r = m_region_num;
  for (uint32_t k = 0; k < r; ++k) m_flashapi_p->SectorSelectSet(kSelectProgram, fs + l + k, 1);
  uint32_t b = CodeEnd();
  if (m_Codepart_num != 0) {
    for (; b < fs; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    Trace("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(b), static_cast<int>(fs));
  }
  for (b = fs + l + r; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  Trace("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(b), static_cast<int>(m_dev_blocks));
  m_flashapi_p->SectorSelectCommit();
}

uint32_t MtkFileTrans::CodeEnd() const {
  uint32_t end = 0;
  for (uint32_t i = 0; i < m_Codepart_num; ++i)
    if (m_part[i].Used() && m_part[i].End() > end) end = m_part[i].End();
  return end;
}

bool MtkFileTrans::InCodePartition(uint32_t b) const {
  for (uint32_t i = 0; i < m_code_parts; ++i)
    if (m_part[i].Used() && b >= m_part[i].start && b - m_part[i].start < m_part[i].size) return true;
  return false;
}

// ---- Translation ----

int MtkFileTrans::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  m_block_map.Translate(log, phys);
  for (unsigned d = 0; d < kSockets; ++d)
    if (phys[d] == BlockMap::kUnmapped)
      dbgprintf("unused %d blk in %d has called\n", static_cast<int>(log), static_cast<int>(d));
  return 0;
}

// ---- The scan ----

void MtkFileTrans::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (unsigned d = 0; d < kSockets; ++d) {
    m_block_map.Clear(d);
    if (m_BadBlksInRegion[d] != nullptr)
      for (uint32_t r = 0; r < m_buffers_regions; ++r) m_BadBlksInRegion[d][r] = 0;
  }
}

void MtkFileTrans::Trace(const char* format, ...) const {
  if (!m_layout->traces) return;
  char text[kMsgBytes] = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  dbgwrite(text);
}

MtkCountedArea MtkFileTrans::CountedArea() const {
  return MtkCountedArea{m_fs, m_FS_Start, m_region_num, m_logical_blk_num};
}

void MtkFileTrans::ReadPlacementTable() {
  if (!m_fs || m_logical_blk_num == 0) return;
  const uint32_t table_blk = m_FS_Start + m_logical_blk_num + m_region_num;
  const uint32_t first = table_blk * m_pages_per_blk * m_page_sz_bytes;  // within 32 bits: Initialize checked
  const uint32_t bytes = m_logical_blk_num * 4u;
  for (uint32_t off = 0; off < bytes;) {
    const uint32_t n = bytes - off < kImageChunk ? bytes - off : kImageChunk;
    uint8_t* at = m_placement + off;
    if (m_flashapi_p->ImageBufGet(first + off, &at, n) < n) Raise(kErrImageBuf, kLineImageBuf, "ImageBufGet Failed");
    off += n;
  }
}

bool MtkFileTrans::MapSocket(unsigned d) {
  if (m_block_map[d] == nullptr) return false;
  m_block_map.Clear(d);
  if (MapCodeArea(d)) return true;
  if (GivenUp(d)) return false;
  return MapFileSystem(d);
}

bool MtkFileTrans::MapCodeArea(unsigned d) { return SkipMapCode(d, m_FS_Start, m_FS_Start); }

bool MtkFileTrans::SkipMapCode(unsigned d, uint32_t end, uint32_t bound) {
  uint32_t* map = m_block_map[d];
  for (uint32_t i = 0; i < end; ++i) {
    const uint32_t p = SkipFrom(d, i, 0);
    if (p < bound && p < m_dev_blocks) {
      map[i] = p;
      continue;
    }
    map[i] = BlockMap::kUnmapped;
    if (InCodePartition(i))
      return FailPlacement(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                           static_cast<int>(i), static_cast<int>(p), SocketOf(d));
  }
  return false;
}

bool MtkFileTrans::MapFileSystem(unsigned d) {
  if (!m_fs) return false;
  uint32_t* map = m_block_map[d];
  const uint32_t fs = m_FS_Start, r_num = m_region_num, l_num = m_logical_blk_num;
  std::memset(m_fs_used, 0, r_num * kRegionBlocks);
  const auto region_start = [fs](uint32_t r) { return fs + kRegionBlocks * r; };

  int64_t budget = 0;
  for (uint32_t r = 0; r < r_num; ++r) {
    const uint32_t bad = ListedIn(d, region_start(r), region_start(r) + kRegionBlocks);
    m_BadBlksInRegion[d][r] = bad;
    Trace("m_BadBlksInRegion[%d][%d] = %d\n", static_cast<int>(d), static_cast<int>(r), static_cast<int>(bad));
    budget += int64_t(kRegionSlots) - bad;
    m_budget[r] = budget;
  }
  for (uint32_t r = 0; r < r_num; ++r) {
    const uint32_t p = SkipFrom(d, region_start(r), region_start(r));
    if (p - region_start(r) >= kRegionBlocks)
      return FailPlacement(d, "No good block for the pattern block of FS region %d, on DUT%d \n", static_cast<int>(r),
                           SocketOf(d));
    m_fs_used[p - fs] = 1;
    map[fs + l_num + r] = p;
    Trace("Make Pattern blk %d ==> %d\n", static_cast<int>(fs + l_num + r), static_cast<int>(p));
  }
  uint32_t j = 0, c = 0;
  for (uint32_t k = 0; k < l_num; ++k) {
    const uint32_t v = bytes::LoadLE32(m_placement + 4 * k);
    uint32_t n = 0;
    for (uint32_t r = 0; r < r_num; ++r)
      if (m_budget[r] <= int64_t(v)) ++n;
    if (n >= r_num)
      return FailPlacement(d, "FS block %d: placement value %d names no region (%d slots), on DUT%d \n",
                           static_cast<int>(fs + k), static_cast<int>(v), static_cast<int>(m_budget[r_num - 1]),
                           SocketOf(d));
    if (j < n) c = 0;
    j = n;
    ++c;
    const uint32_t p = SkipFrom(d, region_start(n) + c, region_start(n));
    if (p - region_start(n) >= kRegionBlocks)
      return FailPlacement(d, "Not enough good blocks in FS region %d for block %d, on DUT%d \n", static_cast<int>(n),
                           static_cast<int>(fs + k), SocketOf(d));
    if (m_fs_used[p - fs] != 0)
      return FailPlacement(d, "FS block %d would share block %d with another block, on DUT%d \n",
                           static_cast<int>(fs + k), static_cast<int>(p), SocketOf(d));
    m_fs_used[p - fs] = 1;
    map[fs + k] = p;
  }
  return false;
}

// ---- Page data ----

int MtkFileTrans::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  uint32_t kind = kPlainPage, arg = 0;
  if (blk == 0 && page == 0)
    kind = kBootHeader;
  else if (blk < m_FS_Start)
    kind = CodePageKind(blk, page, &arg);
  else if (m_fs && page == 0 && blk - m_FS_Start >= m_logical_blk_num &&
           blk - m_FS_Start - m_logical_blk_num < m_region_num)
    kind = kPatternPage;
  if (kind != kPlainPage) PatchSockets(kind, arg, blk, page, data[0], false, mode, data);
  return result;
}

uint32_t MtkFileTrans::CodePageKind(uint32_t blk, uint32_t page, uint32_t* u) const {
  if (m_code_parts > 1 && blk == m_part[1].start && page == m_pages_per_blk - 1) return kPartitionTable;
  return CodeMapKind(blk, page, u);
}

uint32_t MtkFileTrans::CodeMapKind(uint32_t blk, uint32_t page, uint32_t* u) const {
  for (uint32_t i = 0; i < m_Codepart_num; ++i) {
    const Partition& p = m_part[i];
    if (!p.Used() || p.start != blk) continue;
    if (p.flag != 1 || p.code_flag != 1) return kPlainPage;
    const uint64_t lo = uint64_t(page) * (m_page_size / 4);
    if (p.size < lo) return kPlainPage;
    *u = i;
    return kCodeMap;
  }
  return kPlainPage;
}

void MtkFileTrans::PatchPage(uint32_t kind, uint32_t arg, unsigned d, uint32_t blk, uint32_t page, uint8_t* buf) {
  switch (kind) {
    case kBootHeader:
      WriteBootHeader(d, buf);
      break;
    case kPartitionTable:
      WritePartitionTable(d, buf, 1, m_Codepart_num - 1, m_layout->count_bytes);
      break;
    case kCodeMap:
      WriteCodeMap(d, arg, page, buf);
      break;
    case kPatternPage: {
      const uint32_t r = blk - m_FS_Start - m_logical_blk_num;
      const uint32_t e = BadBlksInRegion(d, r) + kPatternBias;
      Trace("m_BadBlksInRegion[%d][%d] = %d (%d)\n", static_cast<int>(d), static_cast<int>(r),
            static_cast<int>(BadBlksInRegion(d, r)), static_cast<int>(e));
      PatchPatternPage(buf, BadBlksInRegion(d, r));
      return;
    }
    default:
      return;
  }
  WriteSpare(buf, false, 0);
}

void MtkFileTrans::WriteSpare(uint8_t* buf, bool pattern, int32_t value) const {
  WriteMtkSpare(buf, m_layout->version_and_features && m_version == 2, pattern, value, codec::kMtkPatternForm);
}

void MtkFileTrans::WriteBootHeader(unsigned d, uint8_t* buf) const {
  uint16_t entries[mtk_page::kBootEntries];
  for (uint32_t u = 1; u <= mtk_page::kBootEntries; ++u)
    entries[u - 1] = static_cast<uint16_t>(u < m_part[0].size ? MapAt(d, u) : 0);
  mtk_page::PutBootEntries(buf, entries);
}

void MtkFileTrans::WritePartitionTable(unsigned d, uint8_t* buf, uint32_t first, uint32_t count,
                                       uint8_t count_bytes) const {
  for (uint32_t k = 0; k < mtk_page::kListRecords; ++k) {
    const uint32_t u = first + k;
    uint8_t* rec = mtk_page::ListRecord(buf, k);
    const bool listed = u < m_Codepart_num && u < kParts && m_part[u].Used();
    bytes::StoreLE32(rec, listed ? MapAt(d, m_part[u].start) : 0);
    if (u >= kParts) continue;
    if (m_part[u].flag == 1) mtk_page::PutTag(rec + 4, "ENFB");
    if (m_part[u].flag == 2 && m_layout->resb_tag) mtk_page::PutTag(rec + 4, "RESB");
  }
  if (count_bytes == 4)
    bytes::StoreLE32(buf + mtk_page::kListCountAt, count);
  else
    bytes::StoreLE16(buf + mtk_page::kListCountAt, static_cast<uint16_t>(count));
}

// Entry i of the page's run = the physical block of logical block Start + 1 + lo + i.
void MtkFileTrans::WriteCodeMap(unsigned d, uint32_t u, uint32_t page, uint8_t* buf) const {
  const Partition& p = m_part[u];
  const uint32_t q = m_page_size / 4;
  const uint64_t lo = uint64_t(page) * q;
  const uint64_t entries = p.size - lo < q ? p.size - lo : q;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t log = uint64_t(p.start) + 1 + lo + i;
    bytes::StoreLE32(buf + 4 * i, log < m_dev_blocks ? MapAt(d, static_cast<uint32_t>(log)) : BlockMap::kUnmapped);
  }
}

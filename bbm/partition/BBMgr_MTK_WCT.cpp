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
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BlockMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"
#include "bbm/partition/MtkFileTrans.h"
#include "codec/ByteOrder.h"
#include "codec/MtkSpareEcc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_MTK_WCT : public SchemeOf<BBMgr_MTK_WCT, BBMgr_Qualcomm> {
 public:
  static constexpr SchemeIdentity kIdentity{178, "MTK WCT/SE2/CS5 Style", "bbm/partition/BBMgr_MTK_WCT.cpp"};

  // ---- The layout record ----
  static constexpr uint32_t kParts = 16;
  static constexpr uint32_t kFmd5 = 0x500;
  static constexpr uint32_t kRegionBlocks = 256;
  static constexpr uint32_t kRegionSlots = 244;
  static constexpr uint32_t kPatternBias = 12;
  static constexpr uint32_t kFreeBeforePart3 = 5;
  static constexpr uint32_t kExHeaderBytes = 128;
  static constexpr uint32_t kRegionHeaderBytes = 48;
  static constexpr uint32_t kMaxGroups = 256;
  // Attribute bits.
  static constexpr uint32_t kAttrMapped = 0x01, kAttrResb = 0x02, kAttrFs = 0x04, kAttrFirstRecord = 0x08,
                            kAttrUImage = 0x10, kAttrMapFromPage1 = 0x20;

  // The lines of the scheme's errors.
  static constexpr uint16_t kLineMissing = 120;
  static constexpr uint16_t kLineGeometry = 126;
  static constexpr uint16_t kLineNoPartitions = 140;
  static constexpr uint16_t kLineTooManyParts = 142;
  static constexpr uint16_t kLineStartBeyond = 150;
  static constexpr uint16_t kLineFmdMode = 160;
  static constexpr uint16_t kLineCodeCount = 162;
  static constexpr uint16_t kLineNoFsPart = 164;
  static constexpr uint16_t kLineUImage = 166;
  static constexpr uint16_t kLineUnused = 170;
  static constexpr uint16_t kLinePartBeyond = 172;
  static constexpr uint16_t kLineOrder = 174;
  static constexpr uint16_t kLineFsStart = 176;
  static constexpr uint16_t kLineProgrammed = 178;
  static constexpr uint16_t kLineRegions = 182;
  static constexpr uint16_t kLineLogical = 184;
  static constexpr uint16_t kLineSlots = 186;
  static constexpr uint16_t kLineTableOffset = 188;
  static constexpr uint16_t kLineExHeader = 190;
  static constexpr uint16_t kLineGroups = 200;
  static constexpr uint16_t kLineRegionSizes = 201;
  static constexpr uint16_t kLineRegionEntry = 202;
  static constexpr uint16_t kLineRegionExtent = 203;
  static constexpr uint16_t kLineRegionTable = 204;
  static constexpr uint16_t kLineRegionTableSize = 205;
  static constexpr uint16_t kLineMapEntry = 206;
  static constexpr uint16_t kLineAddress = 208;
  static constexpr uint16_t kLineBuffers = 220;
  static constexpr uint16_t kLineImageBuf = 230;
  static constexpr uint32_t kErrImageBuf = 552;

  static constexpr ParamRecord kFmdVersion{"FMD Version", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kEccVersion{"ECC Version", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 1};
  static constexpr ParamRecord kFeatureSet{"Feature set", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kMapTableOffset{"Map Table Offset", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kExHeaderBlock{"Ex-Header Block", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kExHeaderAddr{"Ex-Header Addr", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kFsStart{"FielSystem Start Block", kParamOptional, 0, kRangeUnchecked, 0, nullptr,
                                        kNoBlock};
  static constexpr ParamRecord kFsStartPhys{"FielSystem Start Physical Block", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kFsPhysBlocks{"FileSystem Physical number of Blocks", kParamMissedFeature,
                                             kLineMissing};
  static constexpr ParamRecord kMaxPartitions{"Max Partitions", kParamMissedFeature, kLineMissing};

  template <class... Args>
  explicit BBMgr_MTK_WCT(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_MTK_WCT: ctor\n");
  }
  ~BBMgr_MTK_WCT() override;

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0; }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;

 private:
  struct Partition {
    uint32_t start = kNoBlock;
    uint32_t size = 0;
    uint32_t attr = 0;
    uint32_t max_blocks = 0;
    bool Used() const { return start != kNoBlock; }
    uint64_t End() const { return uint64_t(start) + size; }
  };
  // One FMD 5 region as the image describes it (its block table is read again for each socket).
  struct Region {
    uint32_t first;  // logical block of the header
    uint32_t map_offset;
    uint32_t groups;
    uint32_t entries_num;
    uint32_t data_num;
    uint32_t reserved_start;
    uint32_t table_size;  // mapping_table_size
    bool first_disk;
    uint32_t MapBlock() const { return first + map_offset; }
  };
  // One replaced FMD 5 data block.
  struct RemapRecord {
    uint32_t region;
    uint16_t data_index;
    uint8_t group;
    uint16_t next_slot;
    uint16_t slot;
  };
  enum PageKind { kImagePage, kBootHeader, kFotaHeader, kSuperBlock, kList, kCodeMap, kExHeader, kFsMap, kPattern };

  bool Fmd5() const { return m_fmd == kFmd5; }
  bool Ecc2() const { return m_ecc == 2; }
  bool HasUImage() const { return m_mode == 1 && (m_part[m_C - 1].attr & kAttrUImage) != 0; }
  uint32_t CodeEndIndex() const { return HasUImage() ? m_C - 1 : m_C; }
  bool Reported(unsigned d) const { return (m_reported & (1u << d)) != 0; }
  static int SocketOf(unsigned d) { return static_cast<int>(SocketNumChange(d + 1)); }

  // Initialize's steps.
  void ReadParameters();
  void ReadPartitions();
  void CheckLayout();
  void CheckFmd4Area();
  void ReadRegions();
  void ReadRegionTable(uint32_t r);
  void AllocateBuffers();
  void ReadImageData();
  void SelectBlocks();

  // The image: n bytes at image address addr, 552 when the host gives fewer; the FMD 5 map table entry i.
  void ReadImage(uint64_t addr, uint8_t* dst, uint32_t n);
  uint32_t ImageWord(uint64_t addr);
  uint32_t MainStreamWord(uint64_t main_addr);
  uint32_t MapTableEntry(uint32_t i);
  void SwapPairs(uint8_t* buf, uint32_t n) const;

  // The scan.
  bool FailSocket(unsigned d, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool IsBad(unsigned d, uint32_t b) const;
  uint32_t FirstGood(unsigned d, uint64_t from) const;
  bool MapSocket(unsigned d);
  bool Fmd4Code(unsigned d);
  bool Fmd4Reserved(unsigned d, uint32_t first_reserved);
  bool Fmd4FileSystem(unsigned d);
  bool Fmd5Code(unsigned d);
  bool Fmd5FileSystem(unsigned d);
  bool CheckSharing(unsigned d);
  bool InCodePartition(uint32_t l) const;
  void MakeExHeaderPage();

  // The pages.
  uint32_t T(unsigned d, uint64_t l) const;
  PageKind KindOf(uint32_t blk, uint32_t page, uint32_t* arg) const;
  PageKind CodeMapKind(uint32_t blk, uint32_t page, uint32_t first, uint32_t* arg) const;
  PageKind FotaKind(uint32_t page) const;
  void WritePage(PageKind kind, uint32_t arg, unsigned d, uint32_t page, uint8_t* buf);
  void WriteBootHeader(unsigned d, uint8_t* buf) const;
  void WriteSuperBlock(unsigned d, uint8_t* buf) const;
  void WriteList(unsigned d, uint8_t* buf) const;
  void WriteCodeMap(unsigned d, uint32_t q, uint32_t page, uint8_t* buf) const;
  void WriteExHeader(unsigned d, uint32_t page, uint8_t* buf) const;
  void WriteFsMap(unsigned d, uint32_t r, uint32_t page, uint8_t* buf) const;
  void WriteSpare(uint8_t* buf, bool special, uint32_t value) const;

  // Parameters.
  uint32_t m_fmd = 0, m_ecc = 1, m_mode = 0, m_map_table = 0;
  uint32_t m_max_parts = 0;
  uint32_t m_C = 0;  // code partitions
  uint32_t m_H = 0;  // header blocks
  Partition m_part[kParts];
  bool m_fs = false;
  uint32_t m_FS_Start_L = 0, m_FS_Start_P = 0, m_fs_phys_blocks = 0;
  uint32_t m_region_num = 0, m_logical_blk_num = 0;
  uint32_t m_ex_header0 = 0, m_ex_header1 = 0, m_ex_addr = 0;

  // Buffers.
  BlockMap m_map;                              // host memory
  uint32_t* m_index[kSockets] = {};            // FMD 5: the map-table index each block took, host memory
  uint8_t* m_page_buf[kSockets] = {};          // heap
  uint8_t* m_pattern_data = nullptr;           // FMD 4: the page before the map table, heap
  uint8_t* m_fs_values = nullptr;              // FMD 4: the map table's L values, heap
  uint8_t* m_ex_image = nullptr;               // feature mode 1: the image's extended header, heap
  uint8_t* m_ex_header[kSockets] = {};         // feature mode 1: per socket, heap
  uint32_t* m_bad_in_region[kSockets] = {};    // FMD 4, heap
  uint32_t m_bad_in_region_num = 0;
  int64_t* m_capacity = nullptr;               // FMD 4: per region, the data slots up to it on one socket, heap
  uint32_t* m_taken = nullptr;                 // FMD 4: per region, the data blocks placed there, heap
  RemapRecord* m_remap[kSockets] = {};         // FMD 5, host memory
  uint32_t m_remap_count[kSockets] = {};
  uint32_t* m_logical_remap_blk = nullptr;     // FMD 5: per region map block and table size, host memory
  uint32_t m_remap_blk_regions = 0;
  Region* m_regions = nullptr;                 // FMD 5, heap
  uint32_t* m_region_entries = nullptr;        // FMD 5: one region's table, heap
  uint32_t* m_map_entries = nullptr;           // FMD 5 map table, read as needed, heap
  uint32_t m_map_entries_read = 0;
  uint8_t* m_used = nullptr;                   // per device block: taken in the socket being mapped, heap
  uint16_t m_reported = 0;
};

namespace {
constexpr size_t kNameBytes = 48;
constexpr size_t kMsgBytes = 192;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kLargePageWords = 2048;
constexpr uint32_t kMapEntryChunk = 512;
// The super block table: slots 0..9 at 8, the U-Image slot at 128, slots 10..13 at 144, zeros to the sum at 268.
constexpr uint32_t kSlots = 14;
constexpr uint32_t kUImageSlot = 128;
constexpr uint32_t kZeroFrom = 192;
constexpr uint32_t kSuperSumAt = 268;
// The partition list: ten records at 8 + 16r, the count at 160.
constexpr uint32_t kListRecords = 10;
constexpr uint32_t kListCountAt = 160;
// The extended header's block entries.
constexpr uint32_t kExEntriesAt = 32;
constexpr uint32_t kExEntries = 10;
constexpr uint32_t kExLastAt = 72;
// The boot header's feature-mode-1 word in each of its eight groups.
constexpr uint32_t kBootGroups = 8;
constexpr uint32_t kBootXorAt = 24;
}  // namespace

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
  m_map.Release();
  for (unsigned d = 0; d < kSockets; ++d) {
    HostFree(m_index[d]);
    HostFree(m_remap[d]);
    delete[] m_page_buf[d];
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
  if (!codec::MtkSpareFits({m_page_size, m_spare_sz_bytes}) || m_mainarea_sz_bytes < kSectorBytes)
    RaiseF(kErrParam, kLineGeometry,
           "The MTK layout needs a main area of 512 bytes or more and a spare of %u bytes or more (%" PRIu32
           " and %" PRIu32 " bytes)",
           m_page_size == kLargePageWords ? 64u : 16u, m_mainarea_sz_bytes, m_spare_sz_bytes);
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

void BBMgr_MTK_WCT::AllocateBuffers() {
  if (!m_map.Allocate(m_flashapi_p, m_dev_blocks))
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
               "Image Error: the file system disk at block %" PRIu32 " (%" PRIu32
               " blocks) reaches beyond the %" PRIu32 " blocks programmed",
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
          RaiseF(kErrParam, kLineGroups, "Image Error: FS region %" PRIu32 " (block %" PRIu32 "): GroupNum %" PRIu32
                 " is not 1..%" PRIu32, r, b, g.groups, kMaxGroups);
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

void BBMgr_MTK_WCT::SwapPairs(uint8_t* buf, uint32_t n) const {
  if (m_dev_word_size != 2) return;
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    const uint8_t t = buf[i];
    buf[i] = buf[i + 1];
    buf[i + 1] = t;
  }
}

uint32_t BBMgr_MTK_WCT::ImageWord(uint64_t addr) {
  uint8_t w[4];
  ReadImage(addr, w, 4);
  SwapPairs(w, 4);
  return bytes::LoadLE32(w);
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
    const uint32_t to = m_map_entries_read + kMapEntryChunk < m_dev_blocks ? m_map_entries_read + kMapEntryChunk
                                                                           : m_dev_blocks;
    for (uint32_t k = m_map_entries_read; k < to; ++k)
      m_map_entries[k] = MainStreamWord(uint64_t(m_map_table) + 4 + 4ull * k);
    m_map_entries_read = to;
  }
  const uint32_t v = m_map_entries[i];
  if (v >= m_dev_blocks)
    RaiseF(kErrParam, kLineMapEntry, "Image Error: map table entry %" PRIu32 " (block %" PRIu32
                                     ") lies beyond the device (%" PRIu32 " blocks)",
           i, v, m_dev_blocks);
  return v;
}

// ---- Translation ----

int BBMgr_MTK_WCT::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  m_map.Translate(log, phys);
  if (phys[0] == BlockMap::kUnmapped) dbgprintf("unused %d blk has called\n", static_cast<int>(log));
  return 0;
}

// ---- The scan ----

void BBMgr_MTK_WCT::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (unsigned d = 0; d < kSockets; ++d) {
    m_map.Clear(d);
    if (m_index[d] != nullptr) std::memset(m_index[d], 0xFF, m_dev_blocks * 4u);
    m_remap_count[d] = 0;
  }
}

bool BBMgr_MTK_WCT::FailSocket(unsigned d, const char* format, ...) {
  const uint16_t bit = static_cast<uint16_t>(1u << d);
  m_map.Clear(d);
  if (m_index[d] != nullptr) std::memset(m_index[d], 0xFF, m_dev_blocks * 4u);
  m_remap_count[d] = 0;
  const bool told = (m_reported & bit) != 0 || (ActiveDUTMaskGet() & bit) == 0;
  m_reported |= bit;
  if (told) return false;
  char msg[kMsgBytes] = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  m_flashapi_p->EvtLogPost(msg);
  return m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(bit), 0, 1) == 0;
}

bool BBMgr_MTK_WCT::IsBad(unsigned d, uint32_t b) const {
  const BadBlkTable* list = BadBlkList(d);
  for (uint32_t k = 0; k < BadBlkEntries(d); ++k)
    if (list[k].block == b) return true;
  return false;
}

// The first block at or after `from` that is not listed bad on the socket (the device's end when none).
uint32_t BBMgr_MTK_WCT::FirstGood(unsigned d, uint64_t from) const {
  while (from < m_dev_blocks && IsBad(d, static_cast<uint32_t>(from))) ++from;
  return from < m_dev_blocks ? static_cast<uint32_t>(from) : m_dev_blocks;
}

bool BBMgr_MTK_WCT::BadBlocksReadNotify() {
  dbgwrite("BBMgr_MTK_WCT: BadBlocksReadNotify\n");
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  m_reported = 0;
  const bool fs_count = m_fs && m_mode != 1 && !Fmd5();
  const uint64_t fs_end = uint64_t(m_FS_Start_P) + uint64_t(kRegionBlocks) * m_region_num;
  const uint32_t allowed = fs_count ? kRegionSlots * m_region_num - m_logical_blk_num : 0;
  for (unsigned d = 0; d < kSockets; ++d) {
    bool stop = false;
    if (BadBlkListed(d) > m_blk_bad_max) {
      stop = FailSocket(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                        static_cast<int>(BadBlkListed(d)), SocketOf(d), static_cast<int>(m_blk_bad_max));
    } else if (fs_count) {
      uint32_t in_fs = 0;
      const BadBlkTable* list = BadBlkList(d);
      for (uint32_t k = 0; k < BadBlkEntries(d); ++k)
        if (list[k].block >= m_FS_Start_P && list[k].block < fs_end) ++in_fs;
      if (in_fs > allowed)
        stop = FailSocket(d, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(in_fs), SocketOf(d), static_cast<int>(allowed));
    }
    if (stop) return true;
  }
  dbgwrite(Fmd5() ? "BBMgr_MTK_WCT: FMD5MapBlocks\n" : "BBMgr_MTK_WCT: FMD4MapBlocks\n");
  for (unsigned d = 0; d < kSockets; ++d)
    if (!Reported(d) && MapSocket(d)) return true;
  MakeExHeaderPage();
  return false;
}

bool BBMgr_MTK_WCT::MapSocket(unsigned d) {
  m_map.Clear(d);
  if (m_index[d] != nullptr) std::memset(m_index[d], 0xFF, m_dev_blocks * 4u);
  m_remap_count[d] = 0;
  if (Fmd5() ? Fmd5Code(d) : Fmd4Code(d)) return true;
  if (Reported(d)) return false;
  if (m_fs && (Fmd5() ? Fmd5FileSystem(d) : Fmd4FileSystem(d))) return true;
  if (Reported(d)) return false;
  return CheckSharing(d);
}

// FMD 4: the blocks H .. e - 1 on the skip walk from 0; in feature mode 2 the partitions from the first one
// (index 2 or more) with a reservation at the reservations' distances.
bool BBMgr_MTK_WCT::Fmd4Code(unsigned d) {
  uint32_t* map = m_map[d];
  uint32_t p = m_C;
  if (m_mode == 2)
    for (p = 2; p < m_C && m_part[p].max_blocks == 0;) ++p;
  const uint32_t e = p < m_C ? m_part[p].start : m_FS_Start_L;
  for (uint32_t l = m_H; l < e; ++l) {
    const uint32_t phys = SkipFrom(d, l - m_H, 0);
    if (phys < m_dev_blocks) {
      map[l] = phys;
    } else if (InCodePartition(l)) {
      return FailSocket(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                        static_cast<int>(l), static_cast<int>(phys), SocketOf(d));
    }
  }
  return p < m_C && Fmd4Reserved(d, p);
}

bool BBMgr_MTK_WCT::Fmd4Reserved(unsigned d, uint32_t first_reserved) {
  uint32_t* map = m_map[d];
  for (uint32_t q = first_reserved; q < m_C; ++q) {
    const Partition& prev = m_part[q - 1];
    const Partition& part = m_part[q];
    const uint32_t first = map[prev.start];
    const uint32_t last = prev.size != 0 ? map[prev.start + prev.size - 1] : first;
    const uint64_t base = prev.max_blocks != 0 ? uint64_t(first) + prev.max_blocks : uint64_t(last) + 1;
    // A partition that outgrows its reservation would share blocks with the next one.
    if (first == BlockMap::kUnmapped || last == BlockMap::kUnmapped || (prev.size != 0 && last >= base))
      return FailSocket(d, "Partition %d ends on block %d, beyond its %d reserved blocks from block %d, on DUT%d \n",
                        static_cast<int>(q - 1), static_cast<int>(last), static_cast<int>(prev.max_blocks),
                        static_cast<int>(first), SocketOf(d));
    uint64_t c = base;
    for (uint32_t k = 0; k < part.size; ++k, ++c) {
      c = FirstGood(d, c);
      if (c >= m_dev_blocks)
        return FailSocket(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                          static_cast<int>(part.start + k), static_cast<int>(c), SocketOf(d));
      map[part.start + k] = static_cast<uint32_t>(c);
    }
  }
  return false;
}

// FMD 4 regions of 256 blocks from the physical start: each region's first good block its pattern block, then
// each data block on the next good block of the region the map table's value names on this socket.
bool BBMgr_MTK_WCT::Fmd4FileSystem(unsigned d) {
  uint32_t* map = m_map[d];
  uint32_t last = 0;
  bool any = false;
  for (uint32_t l = 0; l < m_FS_Start_L; ++l)
    if (map[l] != BlockMap::kUnmapped && (!any || map[l] > last)) {
      last = map[l];
      any = true;
    }
  // The code area reaching the first region's first block would share it with the pattern block.
  if (any && m_FS_Start_P <= last)
    return FailSocket(d, "FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start_P),
                      SocketOf(d), static_cast<int>(last));
  const uint32_t r_num = m_region_num, p_log = m_FS_Start_L + m_logical_blk_num;
  const auto region_start = [&](uint32_t k) { return m_FS_Start_P + kRegionBlocks * k; };
  const BadBlkTable* list = BadBlkList(d);
  int64_t capacity = 0;
  for (uint32_t k = 0; k < r_num; ++k) {
    uint32_t bad = 0;
    for (uint32_t i = 0; i < BadBlkEntries(d); ++i)
      if (list[i].block >= region_start(k) && list[i].block - region_start(k) < kRegionBlocks) ++bad;
    m_bad_in_region[d][k] = bad;
    m_capacity[k] = capacity += int64_t(kRegionSlots) - bad;
    m_taken[k] = 0;
    const uint32_t pattern = FirstGood(d, region_start(k));
    if (pattern - region_start(k) >= kRegionBlocks)
      return FailSocket(d, "No good block for the pattern block of FS region %d, on DUT%d \n", static_cast<int>(k),
                        SocketOf(d));
    map[p_log + k] = pattern;
  }
  for (uint32_t i = 0; i < m_logical_blk_num; ++i) {
    const uint32_t v = bytes::LoadLE32(m_fs_values + 4 * i);
    uint32_t r = 0;
    while (r < r_num && m_capacity[r] <= int64_t(v)) ++r;
    if (r >= r_num)
      return FailSocket(d, "FS block %d: map table value %d names no region, on DUT%d \n",
                        static_cast<int>(m_FS_Start_L + i), static_cast<int>(v), SocketOf(d));
    // Each region counts its own data blocks, so a value going down never meets a block taken before.
    const uint32_t phys = SkipFrom(d, region_start(r) + ++m_taken[r], region_start(r));
    if (phys - region_start(r) >= kRegionBlocks)
      return FailSocket(d, "Not enough good blocks in FS region %d for block %d, on DUT%d \n", static_cast<int>(r),
                        static_cast<int>(m_FS_Start_L + i), SocketOf(d));
    map[m_FS_Start_L + i] = phys;
  }
  return false;
}

// FMD 5: partition 0 on the skip walk from 0, the other code partitions on the map table's entries from the one
// after partition 0's last block, a bad entry passed over.
bool BBMgr_MTK_WCT::Fmd5Code(unsigned d) {
  uint32_t* map = m_map[d];
  uint32_t* index = m_index[d];
  const Partition& p0 = m_part[0];
  for (uint32_t k = 0; k < p0.size; ++k) {
    const uint32_t phys = SkipFrom(d, k, 0);
    if (phys >= m_dev_blocks)
      return FailSocket(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                        static_cast<int>(m_H + k), static_cast<int>(phys), SocketOf(d));
    map[m_H + k] = phys;
  }
  if (m_C < 2) return false;
  uint32_t k = 0;
  if (p0.size != 0) {
    const uint32_t last = map[m_H + p0.size - 1];
    while (k < m_dev_blocks && MapTableEntry(k) != last) ++k;
    if (k >= m_dev_blocks)
      return FailSocket(d, "The map table holds no entry for block %d, on DUT%d \n", static_cast<int>(last),
                        SocketOf(d));
    ++k;
  }
  const bool has_part3 = m_max_parts > 3;
  for (uint32_t p = 1; p < m_C; ++p) {
    const Partition& prev = m_part[p - 1];
    if (p >= 2 && prev.max_blocks != 0) {
      if (prev.size == 0 || index[prev.start] == kNoBlock)
        return FailSocket(d, "Partition %d has no first block for its reservation, on DUT%d \n",
                          static_cast<int>(p - 1), SocketOf(d));
      const uint64_t to = uint64_t(index[prev.start]) + prev.max_blocks;
      // The partition before outgrew its reservation: its last entry lies at or beyond the next one's first.
      if (prev.size != 0 && index[prev.start + prev.size - 1] >= to)
        return FailSocket(d, "Partition %d ends on block %d, beyond its %d reserved blocks from block %d, on DUT%d \n",
                          static_cast<int>(p - 1), static_cast<int>(map[prev.start + prev.size - 1]),
                          static_cast<int>(prev.max_blocks), static_cast<int>(map[prev.start]), SocketOf(d));
      k = to < m_dev_blocks ? static_cast<uint32_t>(to) : m_dev_blocks;
    }
    const uint64_t following = p == 1 ? uint64_t(m_H) + p0.size : prev.End();
    if (has_part3 && following == m_part[3].start) k += kFreeBeforePart3;
    const Partition& part = m_part[p];
    for (uint32_t b = 0; b < part.size; ++b) {
      while (k < m_dev_blocks && IsBad(d, MapTableEntry(k))) ++k;
      if (k >= m_dev_blocks)
        return FailSocket(d, "The map table runs out for block %d, on DUT%d \n", static_cast<int>(part.start + b),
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
  uint32_t* map = m_map[d];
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
      while (IsBad(d, block)) {
        uint32_t& at = rvd[group];
        while (at < g.entries_num && (entry[at] & 0xFFu) != group) ++at;
        if (at >= g.entries_num)
          return FailSocket(d, "No replacement left in group %d of FS region %d for block %d, on DUT%d \n",
                            static_cast<int>(group), static_cast<int>(r), static_cast<int>(l), SocketOf(d));
        if (count >= m_blk_bad_max)
          return FailSocket(d, "Too many FS replacements (%d allowed), on DUT%d \n", static_cast<int>(m_blk_bad_max),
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
      return FailSocket(d, "FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start_P),
                        SocketOf(d), static_cast<int>(map[m + 1]));
    // The map block: from the top entry down to the first unused reserved entry of group 0.
    for (uint32_t i = g.entries_num - 1;; --i) {
      if (rvd[0] >= i)
        return FailSocket(d, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", SocketOf(d));
      if (!IsBad(d, entry[i] >> 8) && (entry[i] & 0xFFu) == 0) {
        map[m] = entry[i] >> 8;
        break;
      }
    }
  }
  m_remap_count[d] = count;
  return false;
}

bool BBMgr_MTK_WCT::InCodePartition(uint32_t l) const {
  for (uint32_t i = 0; i < m_C; ++i)
    if (l >= m_part[i].start && l - m_part[i].start < m_part[i].size) return true;
  return false;
}

// No two blocks with data on one physical block: the blocks of the partitions and the file system keep theirs
// (two of them meeting fail the socket); a block between partitions that meets one gets no data.
bool BBMgr_MTK_WCT::CheckSharing(unsigned d) {
  uint32_t* map = m_map[d];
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
        return FailSocket(d, "Block %d would share block %d with another block, on DUT%d \n", static_cast<int>(l),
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
  return m_map[d] != nullptr ? m_map[d][l] : BlockMap::kUnmapped;
}

BBMgr_MTK_WCT::PageKind BBMgr_MTK_WCT::FotaKind(uint32_t page) const {
  return page == 0 ? kFotaHeader : page == 1 ? kSuperBlock : page == 2 ? kList : kImagePage;
}

BBMgr_MTK_WCT::PageKind BBMgr_MTK_WCT::CodeMapKind(uint32_t blk, uint32_t page, uint32_t first,
                                                   uint32_t* arg) const {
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
        if (blk == m_part[1].start) return FotaKind(page);
        return CodeMapKind(blk, page, 3, arg);
      case 1:
        if (blk == m_ex_header0 || blk == m_ex_header1) {
          const uint32_t p0 = m_ex_addr / main, p1 = (m_ex_addr + kExHeaderBytes) / main;
          return page == p0 || page == p1 ? kExHeader : kImagePage;
        }
        if (blk == m_part[2].start) return FotaKind(page);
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

int BBMgr_MTK_WCT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                               ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  uint32_t arg = 0;
  const PageKind kind = KindOf(blk, page, &arg);
  if (kind == kImagePage) return result;
  const uint8_t* image = kind == kPattern ? m_pattern_data : data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned d = 0; d < kSockets; ++d) {
    data[d] = nullptr;
    if (m_page_buf[d] == nullptr || m_map[d] == nullptr || m_map[d][blk] == BlockMap::kUnmapped) continue;
    uint8_t* buf = m_page_buf[d];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    std::memcpy(buf, image, m_page_sz_bytes);
    SwapPairs(buf, m_page_sz_bytes);
    WritePage(kind, arg, d, page, buf);
    SwapPairs(buf, m_page_sz_bytes);
    data[d] = buf;
  }
  return result;
}

void BBMgr_MTK_WCT::WritePage(PageKind kind, uint32_t arg, unsigned d, uint32_t page, uint8_t* buf) {
  switch (kind) {
    case kBootHeader:
      WriteBootHeader(d, buf);
      break;
    case kFotaHeader:
      mtk_page::PutFotaHeader(buf);
      return;  // the image's spare stays
    case kSuperBlock:
      WriteSuperBlock(d, buf);
      break;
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
    case kPattern: {
      const uint32_t e = (arg < m_bad_in_region_num ? m_bad_in_region[d][arg] : 0) + kPatternBias;
      mtk_page::PutPatternValue(buf, e);
      WriteSpare(buf, true, e);
      return;
    }
    default:
      return;
  }
  WriteSpare(buf, false, 0);
}

void BBMgr_MTK_WCT::WriteSpare(uint8_t* buf, bool special, uint32_t value) const {
  const codec::MtkPageGeometry geometry{m_page_size, m_spare_sz_bytes};
  // Special pages code all four sectors; the value goes there under FMD 4 only.
  const codec::MtkSpecialForm form{4, !Fmd5()};
  uint8_t* spare = buf + m_mainarea_sz_bytes;
  if (Ecc2())
    codec::SetSpareAreaValues_Ver2(geometry, buf, spare, special, static_cast<int32_t>(value), form);
  else
    codec::SetSpareAreaValues(geometry, buf, spare, special, static_cast<int32_t>(value), form);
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
  for (uint32_t s = 0; s < kSlots; ++s) {
    uint8_t* slot = buf + (s < 10 ? 8 + 12 * s : 144 + 12 * (s - 10));
    const uint32_t q = q0 + s;
    uint32_t first = 0, last = 0, reserve = 0;
    if (q < end) {
      const Partition& p = m_part[q];
      first = T(d, p.start);
      last = T(d, p.End() - 1);
      reserve = p.max_blocks != 0 ? first + p.max_blocks - 1 : last;
    }
    bytes::StoreLE32(slot, first);
    bytes::StoreLE32(slot + 4, last);
    bytes::StoreLE32(slot + 8, reserve);
  }
  std::memset(buf + kUImageSlot, 0xFF, 16);
  const Partition& u = m_part[m_C - 1];
  if ((u.attr & kAttrUImage) != 0) {
    bytes::StoreLE32(buf + kUImageSlot, T(d, u.start));
    bytes::StoreLE32(buf + kUImageSlot + 4, T(d, u.End() - 1));
  }
  std::memset(buf + kZeroFrom, 0, kSuperSumAt - kZeroFrom);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kSuperSumAt; i += 4) sum += bytes::LoadLE32(buf + i);
  bytes::StoreLE32(buf + kSuperSumAt, sum);
}

void BBMgr_MTK_WCT::WriteList(unsigned d, uint8_t* buf) const {
  const uint32_t q0 = m_mode == 3 ? 1 : 2, end = CodeEndIndex();
  uint8_t* rec0 = buf + 8;
  for (uint32_t r = 0; r < kListRecords; ++r) {
    const uint32_t q = q0 + r;
    uint8_t* rec = buf + 8 + 16 * r;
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
  bytes::StoreLE32(buf + kListCountAt, count);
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

BB_SCHEME_REGISTER(BBMgr_MTK_WCT)

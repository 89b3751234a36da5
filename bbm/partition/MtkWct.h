// The layout of scheme "MTK WCT/SE2/CS5 Style" (BBMgr_MTK_WCT.cpp) on the MTK mechanism (MtkCore): its record,
// its parameters and the steps of its set-up, scan and pages. The FMD 4 placement is in MtkWctFmd4.cpp, the FMD 5
// one (the image's map table and file-system regions) in MtkWctFmd5.cpp.
#pragma once
#include <cstdint>

#include "bbm/partition/MtkCore.h"

class BBMgr_MTK_WCT : public SchemeOf<BBMgr_MTK_WCT, MtkCore> {
 public:
  static constexpr SchemeIdentity kIdentity{178, "MTK WCT/SE2/CS5 Style", "bbm/partition/BBMgr_MTK_WCT.cpp"};

  // ---- The layout record ----
  static constexpr uint32_t kParts = 16;
  static constexpr uint32_t kFmd5 = 0x500;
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
  static constexpr ParamRecord kFsStart{
      "FielSystem Start Block", kParamOptional, 0, kRangeUnchecked, 0, nullptr, kNoBlock};
  static constexpr ParamRecord kFsStartPhys{"FielSystem Start Physical Block", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kFsPhysBlocks{"FileSystem Physical number of Blocks", kParamMissedFeature, kLineMissing};
  static constexpr ParamRecord kMaxPartitions{"Max Partitions", kParamMissedFeature, kLineMissing};

  template <class... Args>
  explicit BBMgr_MTK_WCT(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_MTK_WCT: ctor\n");
  }
  ~BBMgr_MTK_WCT() override;

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;

 protected:
  MtkCountedArea CountedArea() const override;
  void BeforeMapping() override;
  bool MapSocket(unsigned d) override;
  void AfterMapping() override { MakeExHeaderPage(); }
  void ClearPlacement(unsigned d) override;
  void PatchPage(uint32_t kind, uint32_t arg, unsigned d, uint32_t blk, uint32_t page, uint8_t* buf) override;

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
  enum PageKind : uint32_t { kImagePage, kBootHeader, kFota, kList, kCodeMap, kExHeader, kFsMap, kPattern };

  bool Fmd5() const { return m_fmd == kFmd5; }
  bool Ecc2() const { return m_ecc == 2; }
  bool HasUImage() const { return m_mode == 1 && (m_part[m_C - 1].attr & kAttrUImage) != 0; }
  uint32_t CodeEndIndex() const { return HasUImage() ? m_C - 1 : m_C; }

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

  // The scan.
  // The first block at or after `from` that the socket does not list bad (the device's end when none).
  uint32_t FirstGood(unsigned d, uint64_t from) const;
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
  PageKind FotaKind(uint32_t page, uint32_t* arg) const;
  void WriteBootHeader(unsigned d, uint8_t* buf) const;
  void WriteSuperBlock(unsigned d, uint8_t* buf) const override;
  void WriteFotaList(unsigned d, uint8_t* buf) const override { WriteList(d, buf); }
  void WriteList(unsigned d, uint8_t* buf) const;
  void WriteCodeMap(unsigned d, uint32_t q, uint32_t page, uint8_t* buf) const;
  void WriteExHeader(unsigned d, uint32_t page, uint8_t* buf) const;
  void WriteFsMap(unsigned d, uint32_t r, uint32_t page, uint8_t* buf) const;
  void WriteSpare(uint8_t* buf, bool special, int32_t value) const override;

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
  uint32_t* m_index[kSockets] = {};          // FMD 5: the map-table index each block took, host memory
  uint8_t* m_pattern_data = nullptr;         // FMD 4: the page before the map table, heap
  uint8_t* m_fs_values = nullptr;            // FMD 4: the map table's L values, heap
  uint8_t* m_ex_image = nullptr;             // feature mode 1: the image's extended header, heap
  uint8_t* m_ex_header[kSockets] = {};       // feature mode 1: per socket, heap
  uint32_t* m_bad_in_region[kSockets] = {};  // FMD 4, heap
  uint32_t m_bad_in_region_num = 0;
  int64_t* m_capacity = nullptr;        // FMD 4: per region, the data slots up to it on one socket, heap
  uint32_t* m_taken = nullptr;          // FMD 4: per region, the data blocks placed there, heap
  RemapRecord* m_remap[kSockets] = {};  // FMD 5, host memory
  uint32_t m_remap_count[kSockets] = {};
  uint32_t* m_logical_remap_blk = nullptr;  // FMD 5: per region map block and table size, host memory
  uint32_t m_remap_blk_regions = 0;
  Region* m_regions = nullptr;           // FMD 5, heap
  uint32_t* m_region_entries = nullptr;  // FMD 5: one region's table, heap
  uint32_t* m_map_entries = nullptr;     // FMD 5 map table, read as needed, heap
  uint32_t m_map_entries_read = 0;
  uint8_t* m_used = nullptr;  // per device block: taken in the socket being mapped, heap
};

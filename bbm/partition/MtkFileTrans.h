// The MTK file-translation layout, of schemes 99 and 157 on MtkCore: a row of code partitions skip-mapped from block 0,
// then one file-system partition cut into regions of 256 blocks, each starting with a pattern block; the logical
// file-system blocks are spread over the regions as the placement table of the image directs. Per socket the
// scheme patches the boot header (block 0 page 0), the partition table page, the block lists of mapped code
// partitions and the pattern pages, each with a fresh spare area of the MTK spare codes (codec/MtkSpareEcc).
//
// Logical layout (FS = file-system start, L = logical file-system blocks, R = regions):
//   0 .. FS-1              code partitions, the skip walk from 0
//   FS .. FS+L-1           file-system blocks, in the region their placement value names
//   FS+L .. FS+L+R-1       the pattern blocks, first good block of each region
//   FS+L+R                 the placement table (L u32 little-endian values), never programmed
//
// A scheme gives its MtkLayout record (its parameter names and table forms); what is truly its own goes into
// the hooks (CheckLayout, MapCodeArea, CodePageKind, PatchPage).
#pragma once
#include <cstdint>

#include "bbm/partition/MtkCore.h"

struct MtkLayout {
  const char* flag_name;      // "MFlag" / "MRFlag": 1 tags a code partition "ENFB" and gives it a block list
  bool max_blocks;            // "Max blocks" per partition; the file-system partition's is L (else its flag)
  bool version_and_features;  // "Version" and "Feature set" after the partitions
  bool resb_tag;              // flag 2 tags "RESB"
  uint8_t count_bytes;        // the partition table page's count at byte 160: 2 or 4 bytes
  bool traces;                // the mapping traces on the debug channel

  // The file-translation layout: "MTK Partition N" Start, Size, CodeFlag, MFlag; a 16-bit table count.
  static constexpr MtkLayout FileTrans() { return MtkLayout{"MFlag", false, false, false, 2, true}; }
  // The FDM 4.5 parameters: MRFlag with the "RESB" tag, Max blocks, Version and Feature set; a 32-bit count.
  static constexpr MtkLayout Fdm45() { return MtkLayout{"MRFlag", true, true, true, 4, false}; }
};

class MtkFileTrans : public MtkCore {
 public:
  using Layout = MtkLayout;
  static constexpr uint32_t kParts = 16;

  template <class... Args>
  explicit MtkFileTrans(Args... args) : MtkCore(args...) {}
  ~MtkFileTrans() override;

  void Initialize() override;
  // phys[d] = map[d][log]; an unmapped block is traced and stays BlockMap::kUnmapped (no data there).
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;

  struct Partition {
    uint32_t start;  // 0xFFFFFFFF: not used
    uint32_t size;
    uint32_t code_flag;
    uint32_t flag;        // MFlag / MRFlag
    uint32_t max_blocks;  // 0 where the layout has none
    bool Used() const { return start != kNoBlock; }
    uint32_t End() const { return start + size; }
  };
  bool IsPartitionUsed(uint32_t i) const { return i < kParts && m_part[i].Used(); }
  const Partition& Part(uint32_t i) const { return m_part[i]; }
  uint32_t CodePartNum() const { return m_Codepart_num; }
  uint32_t FsStart() const { return m_FS_Start; }
  uint32_t RegionNum() const { return m_region_num; }
  uint32_t LogicalBlkNum() const { return m_logical_blk_num; }
  uint32_t BadBlksInRegion(unsigned dut, uint32_t r) const {
    return m_BadBlksInRegion[dut] != nullptr && r < m_region_num ? m_BadBlksInRegion[dut][r] : 0;
  }

 protected:
  // What a page is; the schemes' own kinds start at kOwnPage.
  enum PageKind : uint32_t { kPlainPage, kBootHeader, kPartitionTable, kCodeMap, kPatternPage, kOwnPage = 16 };

  // After the layout's own checks, before anything is allocated or selected: a scheme's further checks.
  virtual void CheckLayout() {}
  // Maps the code area of socket d (logical blocks below FS); true when the host answered a report with stop.
  virtual bool MapCodeArea(unsigned d);
  // The kind of page `page` of a block below FS (u: the code partition it belongs to, for kCodeMap).
  virtual uint32_t CodePageKind(uint32_t blk, uint32_t page, uint32_t* u) const;
  // Writes the fields and the spare of a patched page into buf (socket d's copy of the image page).
  void PatchPage(uint32_t kind, uint32_t arg, unsigned d, uint32_t blk, uint32_t page, uint8_t* buf) override;
  MtkCountedArea CountedArea() const override;
  void BeforeMapping() override { ReadPlacementTable(); }
  bool MapSocket(unsigned d) override;

  // The code-map rule: kCodeMap when blk is the first block of a mapped code partition and the page carries
  // part of its list, else kPlainPage.
  uint32_t CodeMapKind(uint32_t blk, uint32_t page, uint32_t* u) const;
  // Logical blocks [0, end) on the skip walk from 0; a block of a code partition landing at or beyond bound
  // fails the socket, any other block there stays unmapped. True when the host answered stop.
  bool SkipMapCode(unsigned d, uint32_t end, uint32_t bound);
  // A mapping trace, where the layout writes them.
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Ten records for the partitions first .. first + 9 at bytes 8, 24, ..., 152: the mapped start when the
  // partition is a used one below C (else 0), its tag, the image bytes; then the count at byte 160.
  void WritePartitionTable(unsigned d, uint8_t* buf, uint32_t first, uint32_t count, uint8_t count_bytes) const;
  // The layout's spare writer: version 2 when the scheme's Version is 2, else version 1.
  void WriteSpare(uint8_t* buf, bool pattern, int32_t value) const override;
  // The end of the used code partitions below C (0 when there is none).
  uint32_t CodeEnd() const;
  // True when block b lies in a used code partition below the file-system partition.
  bool InCodePartition(uint32_t b) const;

  const MtkLayout* m_layout = nullptr;
  Partition m_part[kParts] = {};
  uint32_t m_version = 0;
  uint32_t m_features = 0;
  uint32_t m_Codepart_num = 0;  // C: index of the file-system partition (0 without one)
  uint32_t m_code_parts = 0;    // the partitions that may hold code: those before the first CodeFlag 0 one
  uint32_t m_FS_Start = 0;
  uint32_t m_region_num = 0;
  uint32_t m_logical_blk_num = 0;
  bool m_fs = false;
  uint32_t* m_BadBlksInRegion[kSockets] = {};

 private:
  void ReadPartitions();
  void CheckPartitions();
  void SelectBlocks();
  void AllocateBuffers();
  void ReleaseRegionBuffers();
  void ReadPlacementTable();
  bool MapFileSystem(unsigned d);
  void WriteBootHeader(unsigned d, uint8_t* buf) const;
  void WriteCodeMap(unsigned d, uint32_t u, uint32_t page, uint8_t* buf) const;

  uint8_t* m_placement = nullptr;  // the placement table as read from the image, 4L bytes
  uint8_t* m_fs_used = nullptr;    // per file-system block of a socket: taken by a logical block
  int64_t* m_budget = nullptr;     // per region: the slots of the regions up to it
  uint32_t m_buffers_regions = 0;  // R and L the region buffers were made for
  uint32_t m_buffers_logical = 0;
};

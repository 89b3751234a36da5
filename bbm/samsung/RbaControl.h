// The reserved-area control mechanism of the GBBM2 and GBBM v2.2 schemes, driven by the scheme's RbaLayout: the
// areas and their parameters, the special blocks per socket (`low` up from the RBA start, `high` down from the last
// device block), the replacements, the control buffers of each socket (the page kinds), the partition records of
// the XsrPartInfoPage, the EPIA sector and the pages assembled from the buffers.
//
// Logical blocks 0 .. data - 1 carry the image from the UBA start on; data .. data + specials - 1 are the special
// blocks: low[0] .. low[low - 1], then high[0] .. high[high - 1] (GBBM2: UPCB#1, UPCB#2, LPCB; v2.2: the order of
// rba::SixSpecial).
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/samsung/ReservedArea.h"

class RbaControl;

// The page kinds of the control buffers: the family's five, then the v2.2 second UPCB header and the EPIA sector.
enum RbaKind : uint8_t {
  kRbaUlockpch = rba::kKindUlockpch,
  kRbaXsrParti = rba::kKindBlank,  // the GBBM2 layouts keep it blank
  kRbaLockpchd = rba::kKindLockpchd,
  kRbaUnlockedMap = rba::kKindUnlockedMap,
  kRbaLockedMap = rba::kKindLockedMap,
  kRbaUlockpch2 = 5,
  kRbaEpia = 6,
};

struct RbaLayout {
  static constexpr uint32_t kKinds = 7;
  // Where the kind buffers live: five (kinds 0..4) on the heap, or all seven cut from the host work area.
  enum Buffers : uint8_t { kHeapKinds, kWorkArea };
  // The partition records: none; "NumOfPartEntry" counted ones; the XSR partition run (bbm/samsung/XsrPartitionRun.h)
  // with 1 + the partitions of nonzero start and length taken, never more than were read.
  enum Parts : uint8_t { kNoParts, kCountedParts, kPartRun };
  // The page check of the control buffers' build: a spare that holds a chunk on 512, 1024 and 2048 words (per
  // socket, as it is built), or four-sector pages before anything is planned.
  enum BuildCheck : uint8_t { kSpareChunk, kFourSectorPages };
  // Writes the spare of one kind buffer (buf: its first main byte).
  using SpareWriter = void (*)(const RbaControl& control, RbaKind kind, uint8_t* buf);

  uint32_t low = 0;
  uint32_t high = 0;
  Buffers buffers = kHeapKinds;
  Parts parts = kNoParts;
  BuildCheck check = kSpareChunk;
  bool reads_os = false;          // "OS: Start block" and "OS: Number of blocks" are asked for after the areas
  bool reads_specials = false;    // the read covers the special blocks
  bool selects_specials = false;  // the special blocks are selected for program and erase
  bool reports_out = false;       // a socket the host took out is reported too
  bool swaps_words = false;      // 16-bit devices whose first byte is not where the buffers have it get swapped buffers
  uint32_t map_sectors = 1;      // PcbMapSectors per map
  uint32_t map_limit = 0;        // list entries above which a socket fails the map check
  uint32_t ulockpch_names = 0;   // the special block ULOCKPCH names
  uint32_t lockpchd_names = 0;   // the special block LOCKPCHD names
  uint32_t ulockpch2_names = 0;  // the special block the second ULOCKPCH (kind 5) names
  uint32_t xsr_version = 0;      // XSRPARTI's version; 0: no partition page
  SpareWriter spare = nullptr;
  // Lines the host receives.
  uint16_t line_page_no_spare = 560;
  uint16_t line_page_not_defined = 566;
  uint16_t line_four_sector = 371;
  uint16_t line_part_count = 0;  // kCountedParts: "NumOfPartEntry" missing, over 31, a partition field missing
  uint16_t line_part_count_range = 0;
  uint16_t line_partition = 0;
  uint16_t line_format = 380;  // kPartRun: "Partition Table Format start size"
  uint16_t line_epia_id = 0;   // nonzero: the EPIA sector with "EPIAID", "EPIASize", "EPIAInf1/2"
  uint16_t line_epia_size = 0;

  // GBBM2: UPCB#1 and UPCB#2 low, the LPCB high; five heap kinds, the OS parameters, single-sector maps, the spare
  // chunk check, sockets reported whether out or not, swapped buffers.
  static constexpr RbaLayout Gbbm2(SpareWriter spare) {
    RbaLayout l{};
    l.low = 2;
    l.high = 1;
    l.buffers = kHeapKinds;
    l.parts = kNoParts;
    l.check = kSpareChunk;
    l.reads_os = true;
    l.selects_specials = true;
    l.reports_out = true;
    l.swaps_words = true;
    l.map_sectors = 1;
    l.map_limit = rba::kMapSectorEntries;
    l.ulockpch_names = rba::kUpcb2;
    l.lockpchd_names = l.ulockpch2_names = rba::kLpcb;
    l.spare = spare;
    l.line_four_sector = 571;
    return l;
  }
  // GBBM v2.2: the six special blocks, four-sector pages, only active sockets reported; the rest as given.
  static constexpr RbaLayout Gbbm22(Buffers buffers, Parts parts, uint32_t map_sectors, uint32_t map_limit,
                                    rba::SixSpecial lockpchd_names, SpareWriter spare) {
    RbaLayout l{};
    l.low = 4;
    l.high = 2;
    l.buffers = buffers;
    l.parts = parts;
    l.check = kFourSectorPages;
    l.selects_specials = true;
    l.map_sectors = map_sectors;
    l.map_limit = map_limit;
    l.ulockpch_names = rba::kSecondUpcb;
    l.lockpchd_names = lockpchd_names;
    l.ulockpch2_names = rba::kFirstUpcb;
    l.xsr_version = rba::kXsrVersion22;
    l.spare = spare;
    return l;
  }
  constexpr RbaLayout ReadsSpecials(bool selected) const {
    RbaLayout l = *this;
    l.reads_specials = true;
    l.selects_specials = selected;
    return l;
  }
  constexpr RbaLayout CountedPartLines(uint16_t count, uint16_t count_range, uint16_t partition) const {
    RbaLayout l = *this;
    l.line_part_count = count;
    l.line_part_count_range = count_range;
    l.line_partition = partition;
    return l;
  }
  constexpr RbaLayout EpiaLines(uint16_t id, uint16_t size) const {
    RbaLayout l = *this;
    l.line_epia_id = id;
    l.line_epia_size = size;
    return l;
  }
  constexpr uint32_t Specials() const { return low + high; }
};

class RbaControl {
 public:
  static constexpr uint16_t kLineBuffers = 262;
  static constexpr uint16_t kLineWorkArea = 268;
  static constexpr uint16_t kLineNoSpare = 362;
  static constexpr uint16_t kLineNotDefined = 366;
  static constexpr uint16_t kLineRange = 452;
  static constexpr uint16_t kLinePageRange = 530;
  static constexpr uint32_t kMaxSpecials = rba::kMaxSpecialLow + rba::kMaxSpecialHigh;

  struct Device {
    uint32_t dev_blocks, img_blocks, pages_per_blk;
    uint32_t page_words, spare_words, word_bytes;
    uint32_t BufBytes() const { return word_bytes * (page_words + spare_words); }
    uint32_t MainBytes() const { return word_bytes * page_words; }
  };

  // layout: the scheme's record, set once the scheme is built (read at each use).
  RbaControl(BadBlockMgr& mgr, FlashProgAPI* api, const Device& dev, const RbaLayout* const& layout)
      : m_mgr(mgr), m_api(api), m_dev(dev), m_layout(layout) {}
  ~RbaControl();
  RbaControl(const RbaControl&) = delete;
  RbaControl& operator=(const RbaControl&) = delete;

  // ---- Initialize, in this order ----
  // The partition records (kCountedParts, kPartRun), before anything else.
  void ReadParts();
  // "Unlocked area: Start block", "RBA area: Number of blocks"; the reserve (RBA blocks - specials).
  uint32_t ReadReserve();
  // After the base's: the kind buffers (kWorkArea: the seven of every socket cut from the host work area, kinds in
  // the order 0, 1, 3, 4, 2, 6, 5, four sockets a kind, set to 0xFF), the page buffers, the blank page.
  void TakeBuffers();
  // The areas, posted ("m_usRBAStartNo=..", "m_usUBAStartNo=.."), the OS parameters, "m_UnlockedAreaStartBlk=..",
  // then the EPIA parameters.
  void ReadAreas();
  // The reserve again, the family's layout checks, the data blocks.
  void CheckAreas();
  // The special blocks selected for program and erase (selects_specials), then one commit.
  void SelectSpecials();

  // The special blocks and replacements of every socket (a socket whose list exceeds the reserve is reported),
  // then each socket's control buffers (a socket whose list exceeds the map is reported and keeps none). True
  // when a report was answered with stop.
  bool Generate();

  // Logical block translation: data blocks replaced per socket, the special blocks to each socket's own.
  void Translate(uint32_t log, uint32_t* phys) const;
  uint32_t ProgBlocks() const { return DataBlocks() + Layout().Specials(); }
  uint32_t ReadBlocks() const { return Layout().reads_specials ? ProgBlocks() : DataBlocks(); }
  // Programmed words: the whole page, but the main area of a data block while the spare is not programmed.
  uint32_t ProgWords(uint32_t blk, uint32_t prog_spare) const {
    return prog_spare == 0 && blk < DataBlocks() ? m_dev.page_words : m_dev.page_words + m_dev.spare_words;
  }

  // ---- Page data ----
  // Range checks of PageDataGet: block below data + specials, page inside the block.
  void CheckPage(uint32_t blk, uint32_t page) const;
  // The GBBM2 pages: the range checks, the data blocks' image pages and the 512-word control pages. False when a
  // larger control page is asked for.
  bool Gbbm2Page(uint32_t blk, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info);
  // The v2.2 pages' common part: the range checks and a data block's image page (true); for a special block its
  // index in *special, the four-sector check and the mode (the blank blocks shared, the others per socket).
  bool Gbbm22DataPage(uint32_t blk, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info,
                      uint32_t* special);
  // The image page of logical block blk in the host's window.
  uint8_t* ImagePage(uint32_t blk, uint32_t page, ImagePageInfo& info);
  // Raises for page sizes without a four-sector layout: 256 words (552 "Under development."), others than 512,
  // 1024, 2048 (traced, 552 "Not defined spare area."), and pages that are not four sectors of 512 bytes with their
  // 16-byte chunks (the layout's line).
  void RequireFourSectorPage(uint16_t line_no_spare, uint16_t line_not_defined) const;
  void RequireFourSectorPage() const {
    RequireFourSectorPage(Layout().line_page_no_spare, Layout().line_page_not_defined);
  }
  // Four-sector pages in the socket's page buffer. HeaderPage: `source` copied whole (none: 0xFF), then sectors and
  // chunks 0-1 the header sector of `kind` and its chunk. MapPage: the map sector of `kind` twice, two empty map
  // sectors, its chunk four times.
  uint8_t* HeaderPage(unsigned dut, RbaKind kind, const uint8_t* source) const;
  uint8_t* MapPage(unsigned dut, RbaKind kind) const;
  // Sector k from sectors[k] (none: 0xFF), chunk k written by `chunk` from the sector.
  uint8_t* CodedPage(unsigned dut, const uint8_t* const* sectors, void (*chunk)(uint8_t*, const uint8_t*)) const;

  const RbaLayout& Layout() const { return *m_layout; }
  const Device& Dev() const { return m_dev; }
  const rba::Areas& Areas() const { return m_areas; }
  uint32_t DataBlocks() const { return m_areas.data_blocks; }
  uint32_t Block(unsigned dut, uint32_t special) const { return m_blocks[dut][special]; }
  uint8_t* Buffer(unsigned dut, RbaKind kind) const { return m_kind[kind][dut]; }
  // Sector s of a kind buffer (maps: s = 0..3).
  const uint8_t* Sector(unsigned dut, RbaKind kind, uint32_t s = 0) const {
    return m_kind[kind][dut] + s * rba::kSectorBytes;
  }
  uint8_t* Blank() const { return m_ff; }
  uint32_t BufBytes() const { return m_dev.BufBytes(); }
  bool SwapsWords() const;  // a 16-bit device whose first byte is not where the buffers have it

  // The GBBM2 spares: on 512-word pages GbbmSpare16 with the kind's page address on 8-bit devices (Wide: on
  // 16-bit ones too; else 0xFF), GbbmSpareLarge on the others.
  static void Gbbm2Spare(const RbaControl& c, RbaKind kind, uint8_t* buf);
  static void Gbbm2SpareWide(const RbaControl& c, RbaKind kind, uint8_t* buf);
  // GbbmSpareLarge alone.
  static void LargeSpare(const RbaControl& c, RbaKind kind, uint8_t* buf);

 private:
  bool Plan();
  void Build(unsigned dut, uint32_t n);
  void CheckSpareChunk() const;
  void ReadCountedParts();
  void ReadEpia();
  void PartsInBlocks();
  BadBlockMgr::SocketFailure Failure() const;  // how the layout reports a socket
  void TakeHeapKinds();
  void TakeWorkArea();
  static void Gbbm2SpareOf(const RbaControl& c, RbaKind kind, uint8_t* buf, bool wide);

  BadBlockMgr& m_mgr;
  FlashProgAPI* m_api;
  Device m_dev;
  const RbaLayout* const& m_layout;
  rba::Areas m_areas;
  uint32_t m_reserve = 0;  // the lists' bound: RBA blocks - specials
  uint32_t m_blocks[BadBlockMgr::kSockets][kMaxSpecials] = {};
  uint8_t* m_kind[RbaLayout::kKinds][BadBlockMgr::kSockets] = {};
  bool m_heap_kinds = false;  // the kind buffers are the scheme's own
  uint8_t* m_page[BadBlockMgr::kSockets] = {};
  uint8_t* m_ff = nullptr;
  rba::XsrPartInfoEntry m_raw[rba::kXsrEntries];  // kPartRun: as read
  rba::XsrPartInfoEntry m_parts[rba::kXsrEntries];
  uint32_t m_part_count = 0;
  uint32_t m_epia_id = 0, m_epia_size = 0;
  uint8_t m_epia_texts[2 * rba::kEpiaTextBytes];
};

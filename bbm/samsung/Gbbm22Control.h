// What the GBBM v2.2 schemes share: the areas and their parameters, six special blocks per socket (two blank
// blocks and two UPCBs at the bottom of the RBA, two LPCBs at the top of the device), the replacements, the
// control buffers of each socket (PcbPageKind 0..6, from the host work area or the heap), the partition records
// of the XsrPartInfoPage and the four-sector pages assembled from the buffers' sectors.
//
// Logical blocks 0 .. data - 1 carry the image from the UBA start on; data .. data + 5 are the six special blocks
// in the order of rba::SixSpecial.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/samsung/ReservedArea.h"

class Gbbm22Control {
 public:
  static constexpr uint32_t kSpecials = rba::kSixSpecials;
  // The v2.2 page kinds: the family's five, then the second UPCB's header and the EPIA sector.
  enum Kind : uint8_t {
    kUlockpch = rba::kKindUlockpch,
    kXsrParti = rba::kKindBlank,
    kLockpchd = rba::kKindLockpchd,
    kUnlockedMap = rba::kKindUnlockedMap,
    kLockedMap = rba::kKindLockedMap,
    kUlockpch2 = 5,
    kEpia = 6,
  };
  static constexpr uint32_t kKinds = 7;

  // Lines the host receives.
  static constexpr uint16_t kLineBuffers = 262;
  static constexpr uint16_t kLineWorkArea = 268;
  static constexpr uint16_t kLineNoSpare = 362;
  static constexpr uint16_t kLineNotDefined = 366;
  static constexpr uint16_t kLineFourSector = 371;
  static constexpr uint16_t kLineRange = 452;
  static constexpr uint16_t kLinePageRange = 530;

  struct Device {
    uint32_t dev_blocks, img_blocks, pages_per_blk;
    uint32_t page_words, spare_words, word_bytes;
    uint32_t BufBytes() const { return word_bytes * (page_words + spare_words); }
    uint32_t MainBytes() const { return word_bytes * page_words; }
  };

  // How a scheme's control sectors are built.
  struct Layout {
    uint32_t map_sectors;         // PcbMapSectors per map: 4 or 1
    uint32_t map_limit;           // list entries above which a socket fails the map check
    rba::SixSpecial lockpchd_names;  // the block the LOCKPCHD header names
    uint32_t xsr_version;
    // Writes the spare of a kind buffer (spare = its first spare byte, main = its first main byte).
    void (*spare)(uint8_t* spare, const uint8_t* main);
  };

  Gbbm22Control(BadBlockMgr& mgr, FlashProgAPI* api, const Device& dev) : m_mgr(mgr), m_api(api), m_dev(dev) {}
  ~Gbbm22Control();
  Gbbm22Control(const Gbbm22Control&) = delete;
  Gbbm22Control& operator=(const Gbbm22Control&) = delete;

  // Initialize, before the base's: "Unlocked area: Start block", "RBA area: Number of blocks"; the reserve
  // (RBA blocks - 6).
  uint32_t ReadReserve();
  // Initialize, after the base's: the seven kind buffers of every socket cut from the host work area (kinds in
  // the order 0, 1, 3, 4, 2, 6, 5, four sockets a kind), or the five of kinds 0..4 from the heap; then the page
  // buffers and the blank page.
  void TakeWorkAreaBuffers();
  void TakeHeapBuffers();
  // The areas, posted: "m_usRBAStartNo=..", "m_usUBAStartNo=..", "m_UnlockedAreaStartBlk=..".
  void ReadAreas();
  // The reserve again, the family's layout checks, the data blocks.
  void CheckAreas();
  // The six special blocks selected for program and erase, then one commit.
  void SelectSpecialBlocks();

  // The records the XsrPartInfoPage carries (at most rba::kXsrEntries).
  rba::XsrPartInfoEntry* Parts() { return m_parts; }
  void SetPartCount(uint32_t n) { m_part_count = n < rba::kXsrEntries ? n : rba::kXsrEntries; }
  uint32_t PartCount() const { return m_part_count; }
  // The EPIA sector's values: id, size, the two text fields.
  void SetEpia(uint32_t id, uint32_t size, const uint8_t* texts);

  // The special blocks and replacements of every socket (a socket whose list exceeds the reserve is reported),
  // then each socket's control buffers (a socket whose list exceeds the map is reported and keeps none). Only
  // sockets still active are reported. True when a report was answered with stop.
  bool Generate(BadBlockMgr::BadBlkTable* const* lists, const Layout& layout);

  // Logical block translation: data blocks replaced per socket, the special blocks to each socket's own.
  void Translate(uint32_t log, uint32_t* phys, const BadBlockMgr::BadBlkTable* const* lists) const;
  // Range checks of PageDataGet: block below data + 6, page inside the block.
  void CheckPage(uint32_t blk, uint32_t page) const;
  // Programmed words: the whole page, but the main area of a data block while the spare is not programmed.
  uint32_t ProgWords(uint32_t blk, uint32_t prog_spare) const {
    return prog_spare == 0 && blk < DataBlocks() ? m_dev.page_words : m_dev.page_words + m_dev.spare_words;
  }
  // Raises for page sizes without a control-page layout: 256 words (552 "Under development."), others than
  // 512, 1024, 2048 (traced, 552 "Not defined spare area."), and pages that are not four sectors of 512 bytes
  // with their 16-byte chunks.
  void RequireFourSectorPage(uint16_t line_no_spare, uint16_t line_not_defined) const;

  // A four-sector page in the socket's page buffer: sector k from sectors[k] (none: 0xFF), chunk k written by
  // `chunk` from the sector (none: 0xFF) or copied from chunks[k] (none: 0xFF).
  uint8_t* CodedPage(unsigned dut, const uint8_t* const* sectors, void (*chunk)(uint8_t*, const uint8_t*)) const;
  uint8_t* CopiedPage(unsigned dut, const uint8_t* const* sectors, const uint8_t* const* chunks) const;

  const rba::Areas& Areas() const { return m_areas; }
  uint32_t DataBlocks() const { return m_areas.data_blocks; }
  uint32_t Block(unsigned dut, rba::SixSpecial k) const { return m_blocks[dut][k]; }
  uint8_t* Buffer(unsigned dut, Kind kind) const { return m_kind[kind][dut]; }
  // Sector s of a kind buffer (maps: s = 0..3), its first spare bytes.
  const uint8_t* Sector(unsigned dut, Kind kind, uint32_t s = 0) const { return m_kind[kind][dut] + s * rba::kSectorBytes; }
  const uint8_t* Spare(unsigned dut, Kind kind) const { return m_kind[kind][dut] + m_dev.MainBytes(); }
  uint8_t* Blank() const { return m_ff; }
  uint32_t BufBytes() const { return m_dev.BufBytes(); }

 private:
  bool Plan(BadBlockMgr::BadBlkTable* const* lists, const uint32_t* counts);
  void Build(unsigned dut, const BadBlockMgr::BadBlkTable* list, uint32_t n, const Layout& layout);
  void Post(const char* text) const;
  void Report(unsigned dut, const char* text, bool* stop) const;
  void TakePageBuffers();

  BadBlockMgr& m_mgr;
  FlashProgAPI* m_api;
  Device m_dev;
  rba::Areas m_areas;
  uint32_t m_reserve = 0;  // the lists' bound: RBA blocks - 6
  uint32_t m_blocks[BadBlockMgr::kSockets][kSpecials] = {};
  uint8_t* m_kind[kKinds][BadBlockMgr::kSockets] = {};
  bool m_heap_kinds = false;  // the kind buffers are the scheme's own
  uint8_t* m_page[BadBlockMgr::kSockets] = {};
  uint8_t* m_ff = nullptr;
  rba::XsrPartInfoEntry m_parts[rba::kXsrEntries];
  uint32_t m_part_count = 0;
  uint32_t m_epia_id = 0, m_epia_size = 0;
  uint8_t m_epia_texts[2 * rba::kEpiaTextBytes];
};

// What the two GBBM2 schemes share: the areas and their parameters, three special blocks per socket (UPCB#1 and
// UPCB#2 the two lowest good blocks of the RBA, the LPCB the last good block of the device), the replacements,
// the five control buffers of each socket (PcbPageKind 0..4) and the pages that depend only on them.
//
// Logical blocks 0 .. data - 1 carry the image from the UBA start on; data, data + 1, data + 2 are UPCB#1,
// UPCB#2 and the LPCB.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/samsung/ReservedArea.h"

class Gbbm2Control {
 public:
  static constexpr uint32_t kSpecials = 3;
  enum Special : uint32_t { kUpcb1 = 0, kUpcb2 = 1, kLpcb = 2 };

  // Lines the host receives.
  static constexpr uint16_t kLineBuffers = 262;
  static constexpr uint16_t kLineNoSpare = 362;
  static constexpr uint16_t kLineNotDefined = 366;
  static constexpr uint16_t kLineRange = 452;
  static constexpr uint16_t kLinePageRange = 530;
  static constexpr uint16_t kLinePageDev = 560;
  static constexpr uint16_t kLinePageDefined = 566;
  static constexpr uint16_t kLineFourSector = 571;

  struct Device {
    uint32_t dev_blocks, img_blocks, pages_per_blk;
    uint32_t page_words, spare_words, word_bytes;
    uint32_t BufBytes() const { return word_bytes * (page_words + spare_words); }
    uint32_t MainBytes() const { return word_bytes * page_words; }
  };

  Gbbm2Control(BadBlockMgr& mgr, FlashProgAPI* api, const Device& dev) : m_mgr(mgr), m_api(api), m_dev(dev) {}
  ~Gbbm2Control();
  Gbbm2Control(const Gbbm2Control&) = delete;
  Gbbm2Control& operator=(const Gbbm2Control&) = delete;

  // Initialize, before the base's: "Unlocked area: Start block", "RBA area: Number of blocks"; the reserve.
  uint32_t ReadReserve();
  // Initialize, after the base's: the buffers, the areas (posted), "OS: ..." read, the layout checks.
  void ReadAreas();
  // The unlocked start is posted; a scheme reads what follows it between the two.
  void CheckAreas();
  // Control blocks selected for program and erase from logical `first` on, then one commit.
  void SelectControlBlocks(uint32_t first);

  // The special blocks and replacements of every socket, then its control buffers (spare16_wide: GbbmSpare16 on
  // 512-word pages of 16-bit devices too). True when a failure report was answered with stop.
  bool Generate(BadBlockMgr::BadBlkTable* const* lists, bool spare16_wide);

  // Logical block translation: data blocks replaced per socket, the control blocks to each socket's own.
  void Translate(uint32_t log, uint32_t* phys, const BadBlockMgr::BadBlkTable* const* lists) const;
  // What PageDataGet does alike in both schemes: the range checks, the data blocks' image pages and the
  // 512-word control pages. False when a larger control page is asked for.
  bool CommonPage(uint32_t blk, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info);
  // The image page of logical block blk in the host's window.
  uint8_t* ImagePage(uint32_t blk, uint32_t page, ImagePageInfo& info);
  // Programmed words: the whole page, but the main area of a data block while the spare is not programmed.
  uint32_t ProgWords(uint32_t blk, uint32_t prog_spare) const {
    return prog_spare == 0 && blk < DataBlocks() ? m_dev.page_words : m_dev.page_words + m_dev.spare_words;
  }
  // Range checks of PageDataGet: block below data + 3, page inside the block.
  void CheckPage(uint32_t blk, uint32_t page) const;
  // The 512-word layout of the control blocks (image = the image page of the block, for the LPCB's pages 2-3).
  void SmallPage(uint32_t s, uint32_t page, uint8_t* image, uint8_t** data) const;
  // Raises for page sizes without a control-page layout: 256 words (552 "Under development."), others than 512,
  // 1024, 2048 (traced, 552 "Not defined spare area."), and four-sector pages the buffer cannot hold.
  void RequireFourSectorPage() const;
  // Four-sector pages built in the socket's page buffer. Page 0: `source` copied whole (none: 0xFF), then sectors
  // 0-1 the header sector of `kind` and chunks 0-1 its chunk. Page 1: the map sector of `kind` twice, two empty
  // map sectors, its chunk four times.
  uint8_t* HeaderPage(unsigned dut, rba::PcbPageKind kind, const uint8_t* source) const;
  uint8_t* MapPage(unsigned dut, rba::PcbPageKind kind) const;

  const rba::Areas& Areas() const { return m_areas; }
  uint32_t DataBlocks() const { return m_areas.data_blocks; }
  uint32_t Block(unsigned dut, Special s) const { return m_blocks[dut][s]; }
  uint8_t* Buffer(unsigned dut, rba::PcbPageKind kind) const { return m_kind[kind][dut]; }
  uint8_t* PageBuffer(unsigned dut) const { return m_page[dut]; }
  uint8_t* Blank() const { return m_ff; }
  uint32_t BufBytes() const { return m_dev.BufBytes(); }
  bool SwapsWords() const;  // a 16-bit device whose first byte is not where the buffers have it

 private:
  bool Plan(BadBlockMgr::BadBlkTable* const* lists, const uint32_t* counts);
  void Counts(uint32_t* counts) const;
  void Build(unsigned dut, const BadBlockMgr::BadBlkTable* list, uint32_t n, bool spare16_wide);
  void Post(const char* text) const;
  void Report(unsigned dut, const char* text, bool* stop) const;

  BadBlockMgr& m_mgr;
  FlashProgAPI* m_api;
  Device m_dev;
  rba::Areas m_areas;
  uint32_t m_reserve = 0;  // the lists' bound: RBA blocks - 3
  uint32_t m_blocks[BadBlockMgr::kSockets][kSpecials] = {};
  uint8_t* m_kind[5][BadBlockMgr::kSockets] = {};
  uint8_t* m_page[BadBlockMgr::kSockets] = {};
  uint8_t* m_ff = nullptr;
};

// The DPS boot table and the schemes that move it onto each socket's highest good blocks.
//
//   dps::            where the table lives (kPlacement: a copy on each of the chip's four highest good blocks,
//                    the signature at byte 0) and the blocks of a socket's copies, the table's fields
//                    (little-endian 32-bit, at page offsets of the interleaved sector form), the 16 entries with
//                    their kind and block fields, the top-down translation (a block counted down from the top of
//                    the chip past a socket's listed bad blocks)
//   DpsTableSkip     the skip layout below the table blocks, the four top logical blocks on the four highest good
//                    blocks, and one patched copy of the table pages per socket in the host's work area (slot 0
//                    the image's pages, slot d + 1 socket d's copy), rebuilt at every power-up; the scheme says
//                    which blocks the host selects, how its signature fails, what it writes besides the block
//                    fields and which spare-area code it recomputes
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BlockMap.h"
#include "bbm/TablePlacement.h"

namespace dps {

constexpr uint8_t kSignatureBytes[4] = {0xB1, 0xB1, 0x0D, 0x40};  // 0x400DB1B1 little-endian at page offset 0
constexpr uint32_t kCopies = 4;
// A copy from page 0 of each of the four highest good blocks, the highest first; the block range is the chip
// (In), the pages of a copy the scheme's (With pages).
constexpr TablePlacement kPlacement = [] {
  TablePlacement p;
  p.direction = TablePlacement::kTopDown;
  p.copies = kCopies;
  p.sig_at = 0;
  p.main = {kSignatureBytes, sizeof kSignatureBytes};
  return p;
}();
constexpr uint32_t kFieldGapBlock = 52;      // block number patched per socket
constexpr uint32_t kFieldBadCount = 68;      // the socket's number of listed bad blocks
constexpr unsigned kEntries = 16;
constexpr uint32_t kEntryFirst = 96;
constexpr uint32_t kEntryBytes = 48;
constexpr uint32_t kEntryKind = 4;
constexpr uint32_t kEntryBlock = 8;
constexpr uint32_t kKindUnused = 255;
constexpr uint32_t kSectorData = 512;

struct Entry {
  uint32_t kind;
  uint32_t block;
};

// Page offset of entry j: table offset 96 + 48 j, moved past sector 0's spare bytes (shift) beyond byte 512.
constexpr uint32_t EntryOffset(unsigned j, uint32_t shift) {
  const uint32_t e = kEntryFirst + kEntryBytes * j;
  return e <= kSectorData ? e : e + shift;
}
// Bytes of a page the table reaches with this shift.
constexpr uint32_t TableEnd(uint32_t shift) { return EntryOffset(kEntries - 1, shift) + kEntryBytes; }

uint32_t Field(const uint8_t* page, uint32_t offset);
void SetField(uint8_t* page, uint32_t offset, uint32_t value);
void ReadEntries(const uint8_t* page, uint32_t shift, Entry (&out)[kEntries]);
uint32_t EntryBlock(const uint8_t* page, unsigned j, uint32_t shift);
void SetEntryBlock(uint8_t* page, unsigned j, uint32_t shift, uint32_t block);

// For value N - 1 - j the j-th good block from the top of the chip (0 = the highest good one), block 0 when the
// socket has fewer good blocks. Values at or beyond the device stay as they are.
uint32_t TopDown(const BadBlockMgr& mgr, unsigned dut, uint32_t value, uint32_t dev_blocks);
// The blocks of socket dut's copies as `tables` places them (kPlacement over the chip), the highest first; block 0
// for a copy the socket has no good block for.
void CopyBlocks(const TableEngine& tables, const BadBlockMgr& mgr, unsigned dut, uint32_t (&blocks)[kCopies]);
// The block of socket dut's copy j alone.
uint32_t CopyBlock(const BadBlockMgr& mgr, unsigned dut, unsigned copy, uint32_t dev_blocks);

}  // namespace dps

// What a DpsTableSkip scheme keeps in its own record.
struct DpsTableLayout {
  uint32_t full_page_bytes;  // the only page (main + spare bytes) the scheme works with
  uint32_t slot_pages;       // table pages kept per slot, from page 0 of image block N - 4
  uint32_t shift;            // sector 0's spare bytes between table offsets 512 and beyond
  bool base_page_first;      // PageDataGet runs the base's page check before handing out the slot
  uint16_t line_map_memory;  // 553 when the host has no memory for a block map
  uint16_t line_workspace;   // 553 when the host's work area cannot hold the five slots
  uint16_t line_image;       // 552 "ImageBufGet Failed"
};

class DpsTableSkip : public BBMgr_Skip {
 public:
  static constexpr unsigned kTopBlocks = dps::kCopies;
  static constexpr unsigned kSlots = kSockets + 1;

  using Layout = DpsTableLayout;

  template <class... Args>
  explicit DpsTableSkip(Args... args)
      : BBMgr_Skip(args...),
        m_main_bytes(m_dev_word_size * m_page_size),
        m_spare_bytes(m_dev_word_size * m_spare_size),
        m_full_page_bytes(m_main_bytes + m_spare_bytes),
        m_block_bytes(m_pages_per_blk * m_full_page_bytes) {}
  ~DpsTableSkip() override { m_block_map.Release(); }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;  // the map; unmapped: 0xFFFFFFFF
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

  // The table as read from the image (kind and block of each entry).
  const dps::Entry& DpsEntry(unsigned j) const { return m_dps_entry[j]; }

 protected:
  // The shared part of Initialize, after the base's and the scheme's own checks: the maps, the host's
  // selection (SelectBlocks), the image's table pages into slot 0, the signature and the entries.
  void InitializeTable();
  void ReportEntriesBeyondDevice();
  virtual void SelectBlocks() = 0;
  [[noreturn]] virtual void SignatureWrong() = 0;
  // Socket d's copy after the block fields are patched: the scheme's own fields and its spare-area codes.
  virtual void FinishCopy(uint8_t* slot, unsigned dut) = 0;

  uint32_t SlotBytes() const { return m_layout->slot_pages * m_full_page_bytes; }
  uint8_t* Slot(unsigned index) const { return m_workspace_p + index * SlotBytes(); }
  // map[d][log]; kUnmapped for a block beyond the device.
  uint32_t MapAt(unsigned dut, uint32_t log) const;

  const DpsTableLayout* m_layout = nullptr;
  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t m_full_page_bytes;
  uint32_t m_block_bytes;
  BlockMap m_block_map;
  TableEngine m_tables;  // kPlacement over the chip, the slot's pages a copy
  uint32_t m_phys[kSockets] = {0, 0, 0, 0};
  dps::Entry m_dps_entry[dps::kEntries] = {};
  uint8_t* m_workspace_p = nullptr;
};

// The Voicemate2 layouts (schemes 51 and 65): fixed regions skipped past bad blocks and clamped to their last
// block, some logical blocks on runs of 2, 3 or 4 good blocks, equal language regions of 398 blocks, one
// management page per socket (region starts, bad blocks, two checksums) and image blocks of flash byte
// addresses rewritten per socket in the host's work area.
//
//   Voicemate2Skip   the shared mechanism: the management pages, the work-area cache with one copy per socket,
//                    the searches, the language regions, the address-table rewrite, page data and the guard that
//                    keeps a physical block from taking the data of two logical blocks, or a bad block any data
//                    (a block that lands on a bad block is given to the algorithm on no block there, and its
//                    data fails the socket at the first walk that meets it); the scheme gives its runs,
//                    its fixed entries, the translation below (and above) the language regions and its layout.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BlockMap.h"

// An image block of addresses that all move into one block, and the block of their checksums.
struct Voicemate2Table {
  uint32_t source;
  uint32_t companion;
  unsigned run;         // m_RegionBlk index of the run holding the target block
  uint32_t run_offset;  // target = run start + run_offset
  uint32_t slot;        // work-area slot of source (companion at slot + 1); socket d's copies at slot + 2(d + 1)
};

struct Voicemate2Layout {
  const Voicemate2Table* tables;
  unsigned table_count;
  bool tables_first;   // the tables are cached before the language regions
  uint32_t lang_slot;  // work-area slot of language region 0 (30 slots a region)
  uint16_t line_geometry;
  uint16_t line_page_memory;
  uint16_t line_map_memory;
  uint16_t line_workspace;
  uint16_t line_image;
};

class Voicemate2Skip : public BBMgr_Skip {
 public:
  using Layout = Voicemate2Layout;

  static constexpr uint32_t kLangBlocks = 398;
  static constexpr uint32_t kLowLast = 64;  // logical 0 skips from 0, 1..64 from 1 clamped to 64
  static constexpr unsigned kLangMax = 6;
  static constexpr unsigned kRegionMax = 10;
  static constexpr uint32_t kEntryLowAt = 10;
  static constexpr uint32_t kEntryHighAt = 128;
  static constexpr uint32_t kListAt = 256;
  static constexpr uint32_t kListEntries = 200;
  static constexpr uint32_t kPageUsed = kListAt + 4 * kListEntries;  // 1056
  static constexpr uint32_t kEccAt[2] = {124, 252};
  static constexpr const char* kSignature = "Voicemate2";

  template <class... Args>
  explicit Voicemate2Skip(Args... args)
      : BBMgr_Skip(args...),
        m_MainBytes(m_dev_word_size * m_page_size),
        m_SpareBytes(m_dev_word_size * m_spare_size),
        m_PageBytes(m_MainBytes + m_SpareBytes) {}
  ~Voicemate2Skip() override;

  void Initialize() override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

  // Writes entry `entry` of the socket's management page as the flash byte address of `block`.
  void Store_Address_Into_Managment_Block(int socket, uint32_t entry, uint32_t block);
  void Store_ECC_Into_Managment_Block(int socket, uint32_t which, uint32_t ecc);
  // The first block at or after `block` that is not in the socket's list.
  uint32_t Search_Valid_Block(int socket, uint32_t block) const;
  // The start of the first run of `count` blocks at or after `block` none of which is in the socket's list.
  uint32_t Assign_Dynamic_Region(int socket, uint32_t block, uint32_t count) const;

  uint32_t LanguageStart() const { return LangBase(); }

 protected:
  virtual uint32_t LangCount() const = 0;
  virtual uint32_t LangBase() const = 0;  // R_0
  virtual uint32_t MinDevBlocks() const = 0;
  virtual void ReadParams() {}
  virtual void SetFixedEntries(int socket) = 0;
  virtual void PlaceRuns(int socket) = 0;
  // Translation of 65..N - 1 outside the language regions; checked: the skip regions raise 40 as BBMgr_Skip.
  virtual void TranslateAreas(uint32_t log, uint32_t* phys, bool checked) = 0;

  // The skip walk from start, each socket clamped to last; checked raises 40 past the device.
  void SkipClamp(uint32_t log, uint32_t start, uint32_t last, uint32_t* phys, bool checked);
  void AllOn(uint32_t block, uint32_t* phys) const {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = block;
  }
  void OnRun(unsigned run, uint32_t offset, uint32_t* phys) const {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = m_RegionBlk[d][run] + offset;
  }
  uint32_t BlockBytes() const { return m_PageBytes * m_pages_per_blk; }
  uint32_t FlashBlockBytes() const { return m_pages_per_blk * m_MainBytes; }  // U

  const Voicemate2Layout* m_layout = nullptr;
  uint8_t* m_MgmtPage[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_RegionBlk[kSockets][kRegionMax] = {};
  uint32_t m_LangBlk[kSockets][kLangMax][2] = {};
  uint8_t* m_Workspace_p = nullptr;
  uint32_t m_MainBytes;
  uint32_t m_SpareBytes;
  uint32_t m_PageBytes;

 private:
  static constexpr unsigned kCachedMax = 4 + 6 * kLangMax;
  struct Cached {
    uint32_t block;
    uint32_t slot;        // the image's contents
    uint32_t copy_slot;   // socket 0's copy; socket d's at copy_slot + stride * d
    uint32_t copy_stride;
  };
  void Place(uint32_t log, uint32_t* phys, bool checked);
  void CacheGroup(uint32_t first_slot, const uint32_t* blocks, unsigned count);
  const Cached* CachedOf(uint32_t blk) const;
  uint8_t* Slot(uint32_t slot) const { return m_Workspace_p + static_cast<size_t>(slot) * BlockBytes(); }
  uint8_t* CopyOf(const Cached& c, unsigned dut) const { return Slot(c.copy_slot + c.copy_stride * dut); }
  void Rewrite(const Cached& source, const Cached& companion, const uint32_t* target);
  void BuildUse();
  int Guard(uint32_t blk, DATA_MODE_E& mode, uint8_t** data);
  void LeaveBadBlocks(uint32_t log, uint32_t* phys);
  bool HoldsData(uint32_t log, unsigned dut);

  Cached m_cached[kCachedMax] = {};
  unsigned m_cached_count = 0;
  bool m_placed = false;         // the runs of the last power-up are placed
  uint8_t* m_use = nullptr;      // per socket and physical block: how many logical blocks land there, bad
  BlockMap m_holder;             // per socket and physical block: the logical block whose data it holds
  uint32_t m_guard_blk = kNoBlock;
  uint32_t m_guard_phys[kSockets] = {};
  uint8_t* m_page_buf = nullptr;   // one image page, for the data of a block that lands on a bad block
  uint32_t m_stop_blk = kNoBlock;  // the host answered stop to a report made while translating this block
};

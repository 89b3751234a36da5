// Scheme 174 "Motorola NAND": data blocks on their own numbers, a bad one on a good block of the replacement region
// (from block N - R - 5 upward); per socket a bad-block table (BBT, two bits per block, 11 good, 00 bad) and a
// bad-block map (BBM, one 16-bit entry per block: the replacement's place in the region, 0xFFFF none) in five
// table blocks on the socket's top five good blocks, logical D - 5 .. D - 1 with D = I - R:
//
//   logical  D - 5  D - 4  D - 3  D - 2  D - 1
//   content  BBT    BBT    BBT    BBM    BBM
//   marker   fN0i   bB0t   t1Bb   bB0m   m1Bb     (the last four spare bytes of page 0; spare byte 1 = 0)
//   physical the topmost good block, the next one down, ...
//
// The table pages (bbm/filesystem/MotorolaTables.h) are followed by pages all 0xFF. The image covers the whole
// device: the tables and the replacements use its top R + 5 blocks.
#include <cstring>
#include <new>

#include "bbm/MarkTable.h"
#include "bbm/Scheme.h"
#include "bbm/filesystem/FsFamily.h"
#include "bbm/filesystem/MotorolaTables.h"

class BBMgr_Motorola_NAND : public SchemeOf<BBMgr_Motorola_NAND, FsFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{174, "Motorola NAND", "bbm/filesystem/BBMgr_Motorola_NAND.cpp"};

  // Lines the host receives.
  static constexpr uint16_t kLineTableSize = 131;
  static constexpr uint16_t kLineSpare = 134;
  static constexpr uint16_t kLineBlankPage = 140;
  static constexpr uint16_t kLineBbmMemory = 147;
  static constexpr uint16_t kLineBbtMemory = 150;
  static constexpr uint16_t kLineImageBlocks = 155;
  static constexpr uint16_t kLineImageBelow = 157;
  static constexpr uint16_t kLineReserve = 159;
  static constexpr uint16_t kLineMarkOffset = 165;
  static constexpr uint16_t kLineMarkTable = 166;
  static constexpr uint16_t kLineWidth = 167;
  static constexpr uint16_t kLineBadBbt = 243;

  static constexpr FsLayout kLayout{};  // the reserve: "BB: max allowed" blocks and the five table blocks below

  static constexpr MarkTableLayout kMarks =
      MarkTableLayout::Entries(64)
          .EndAt(63, 63)
          .Marks(MarkTableLayout::kByte, {0})
          .Marks(MarkTableLayout::kWord, {0})
          .SmallPageMarks(MarkTableLayout::kByte, {5})
          .SmallPageMarks(MarkTableLayout::kWord, {5})
          .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_WORD)
          .Gate({"Special BB Mark Valid"})
          .Offset({"Bad Block Marker Offset", kParamOptional, 0, kRangeTableEntries, kLineMarkOffset})
          .Masks({"Bad Block Mark Masks"})
          .Lines(kLineWidth, 0, kLineMarkTable);

  static constexpr uint32_t kTableBlocks = motorola::kTableBlocks;

  using SchemeOf::SchemeOf;
  ~BBMgr_Motorola_NAND() override {
    delete[] m_blank_page;
    for (unsigned s = 0; s < kSockets; ++s) {
      delete[] m_bbt_table[s];
      delete[] m_bbm_table[s];
    }
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    const uint32_t m = m_mainarea_sz_bytes;
    m_tables = motorola::TablePages{m, m_spare_sz_bytes, m_page_sz_bytes, m_dev_word_size};
    m_bbt_pages = m_tables.BbtPages(m_dev_blocks);
    m_bbm_pages = m_tables.BbmPages(m_dev_blocks, m_page_size);
    // Each table fits the block it is written to.
    if (m < motorola::kSectorBytes || m_bbm_pages > m_pages_per_blk || m_bbt_pages > m_pages_per_blk)
      Raise(kErrParam, kLineTableSize, "BBM table is larger than one block");
    // The sector codes and the marker inside the spare area, apart.
    if (motorola::kCodeAt + motorola::kCodeBytes * (m / motorola::kSectorBytes) + motorola::kMarkerBytes >
        m_spare_sz_bytes)
      Raise(kErrParam, kLineSpare, "Spare area too small for the table codes and the marker");

    m_blank_page = new (std::nothrow) uint8_t[m_page_sz_bytes];
    if (m_blank_page == nullptr) Raise(kErrParam, kLineBlankPage, "Unable to allocate Blank Page memory");
    std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
    for (unsigned s = 0; s < kSockets; ++s) {
      if (m_bbm_table[s] == nullptr) m_bbm_table[s] = new (std::nothrow) uint8_t[m_bbm_pages * m_page_sz_bytes];
      if (m_bbm_table[s] == nullptr) Raise(kErrParam, kLineBbmMemory, "Unable to allocate BBM table memory");
      if (m_bbt_table[s] == nullptr) m_bbt_table[s] = new (std::nothrow) uint8_t[m_bbt_pages * m_page_sz_bytes];
      if (m_bbt_table[s] == nullptr) Raise(kErrParam, kLineBbtMemory, "Unable to allocate BBT table memory");
    }
    if (m_img_blocks > m_dev_blocks) Raise(kErrParam, kLineImageBlocks, "Image blks exceed device blks");
    // A smaller image would move the table blocks below the replacement region onto data blocks.
    if (m_img_blocks < m_dev_blocks) Raise(kErrParam, kLineImageBelow, "Image blks below device blks");
    if (m_blk_bad_max > m_dev_blocks - kTableBlocks - 1)
      Raise(kErrParam, kLineReserve, "BB: max allowed leaves no room for the table blocks");
    m_marks.Build(kMarks, *this);
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    const uint32_t tables = TablesStart();
    if (log < tables) {
      TranslateListed(log, phys);
    } else if (log < tables + kTableBlocks) {
      // Table block k: the (k + 1)-th unlisted block counting down from the top.
      for (unsigned s = 0; s < kSockets; ++s)
        phys[s] = m_mapped[s] ? NthGoodFromTop(s, log - tables, 0, m_dev_blocks) : kNoBlock;
    }
    return 0;
  }

  uint32_t NumBlocksProgGet() override { return ImageBlocksBelowReserve(); }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const uint32_t tables = TablesStart();
    if (blk < tables || blk >= tables + kTableBlocks) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (page >= m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
    const uint32_t k = blk - tables;
    const bool bbm = k >= motorola::kFirstBbm;
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned s = 0; s < kSockets; ++s) {
      data[s] = nullptr;
      if (!m_mapped[s]) continue;
      if (page >= (bbm ? m_bbm_pages : m_bbt_pages)) {
        data[s] = m_blank_page;
        continue;
      }
      uint8_t* at = (bbm ? m_bbm_table[s] : m_bbt_table[s]) + page * m_page_sz_bytes;
      m_tables.StoreCodes(at);
      if (page == 0) m_tables.InsertMarker(at, k);
      data[s] = at;
    }
    return 0;
  }

  bool BadBlocksReadNotify() override {
    ClearMapped();
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (m_flashapi_p == nullptr) return stop;
    if (!stop) {
      // The table blocks are programmed whether or not the host selected them; the top R blocks are erased only.
      for (uint32_t b = TablesStart(); b < TablesStart() + kTableBlocks; ++b)
        m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
      for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
        m_flashapi_p->SectorSelectSet(kSelectErase, b, 1);
        m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
      }
      MapTableGenerate();
    }
    m_flashapi_p->SectorSelectCommit();
    return stop;
  }

  bool HasSpecialBBmark() override { return m_marks.Held(); }
  uint16_t* GetSpecialBBmark() override { return m_marks.Table(); }

 protected:
  static constexpr uint16_t kLinePageRange = 221;

  // Both tables of every socket, and each listed data block's replacement in its list entry.
  virtual void MapTableGenerate() {
    for (unsigned s = 0; s < kSockets; ++s) {
      std::memset(m_bbm_table[s], 0xFF, m_bbm_pages * m_page_sz_bytes);
      std::memset(m_bbt_table[s], 0xFF, m_bbt_pages * m_page_sz_bytes);
      const uint32_t n = BadBlkEntries(s);
      for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = BadBlkEntry(s, j).block;
        if (!m_tables.MarkBad(m_bbt_table[s], m_bbt_pages, b)) Raise(kErrParam, kLineBadBbt, "Bad BBT table");
        if (b >= RegionStart()) continue;
        const uint32_t r = FindReplacement(b, static_cast<uint16_t>(j), s);
        SetBadBlkInfo(s, j, r);
        if (r != kNoBlock) m_tables.SetEntry(m_bbm_table[s], b, static_cast<uint16_t>(r - RegionStart()));
      }
      m_mapped[s] = true;
    }
  }

  // The (n + 1)-th unlisted block of the socket counting up from the region's start; the block is not used.
  virtual uint32_t FindReplacement(uint32_t, uint16_t n, unsigned s) {
    uint32_t seen = 0;
    for (uint32_t c = RegionStart(); c < m_dev_blocks; ++c) {
      if (Listed(s, c)) continue;
      if (seen++ == n) return c;
    }
    return kNoBlock;
  }

 private:
  uint32_t TablesStart() const { return m_img_blocks - m_blk_bad_max - kTableBlocks; }  // D - 5
  uint32_t RegionStart() const { return m_dev_blocks - m_blk_bad_max - kTableBlocks; }

  uint8_t* m_blank_page = nullptr;
  uint32_t m_bbt_pages = 0;
  uint32_t m_bbm_pages = 0;  // P
  motorola::TablePages m_tables{};
  uint8_t* m_bbt_table[kSockets] = {};
  uint8_t* m_bbm_table[kSockets] = {};
  MarkTable m_marks;
};

BB_SCHEME_REGISTER(BBMgr_Motorola_NAND)

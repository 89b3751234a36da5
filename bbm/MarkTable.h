// Special bad-block mark tables as data: a MarkTableLayout says how long a scheme's SpecialBBmarkTable is, where
// it marks on each data width, which user parameters move or mask its positions and the lines of its errors;
// MarkTable builds the table from it, owns it and hands it to the algorithm.
//
//   static constexpr MarkTableLayout kLayout = MarkTableLayout::Entries(64).EndAt(63, 63)
//       .Marks(MarkTableLayout::kByte, {5}).Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_LOW).ByteWideOnly()
//       .Lines(71, 71, 64);
//
// Build, once per owner (a second call keeps the first table and reads nothing), in this order, each error
// with the scheme's file at the layout's line:
//   1. TakeBeforeWidthCheck: the table (step 5) first
//   2. the gate, offset and masks parameters, where the layout has them; the data width: 1 or 2 bytes
//      (ByteWideOnly: 1), else 553 "device data width specified niether 16 nor 8!?" (WidthText: the layout's text;
//      AnyWidth: not checked)
//   3. every fixed position inside the spare area (a spare line of 0: not checked), else 553 "Spare area too
//      small for the bad block mark at word <p>"
//   4. with the gate open: the offset names an entry before the end code (OffsetInsideSpare: and a word of the
//      spare area), else the offset record's range text; on a 16-bit device the masks value picks the code, a
//      value past the codes is the masks record's range error or, unchecked, keeps the width's code
//   5. the table: host memory (553 "No enough memory for <what> (<bytes> bytes)") or, InModuleHeap, the
//      module's heap (553 "No enough memory for <what>")
// Then every entry BBMARK_CMP_NONE, the end code at the width's end index (EndFilled: and after it), the code at
// each position of the width (and of a 512-byte main area, SmallPageMarks; of any other, LargePageMarks) and, with
// the gate open, at the offset when it is not below the width's offset_min.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "bbm/BadBlockMgr.h"

struct MarkTableLayout {
  enum Width : unsigned { kByte = 0, kWord = 1 };
  enum Memory : uint8_t { kHostMemory, kModuleHeap };
  static constexpr uint32_t kEndPosition = 0xFFFFFFFFu;  // ends a position list
  static constexpr unsigned kMaxPositions = 4;
  static constexpr unsigned kMaskCodes = 3;
  static constexpr unsigned kMaxAreas = 4;
  // A table length for one main-area size in bytes (main_bytes 0 ends the list).
  struct AreaEntries {
    uint32_t main_bytes;
    uint32_t entries;
  };

  uint32_t entries = 0;  // 0: one entry per spare byte, at least min_entries
  uint32_t min_entries = 0;
  AreaEntries by_main_area[kMaxAreas] = {};  // where the main area's size is listed, its length instead
  uint32_t end_index[2] = {kEndPosition, kEndPosition};  // kEndPosition: the last entry
  uint32_t positions[2][kMaxPositions] = {{kEndPosition}, {kEndPosition}};
  uint32_t small_page_positions[2][kMaxPositions] = {{kEndPosition}, {kEndPosition}};
  uint32_t large_page_positions[2][kMaxPositions] = {{kEndPosition}, {kEndPosition}};  // any other main area
  uint16_t code[2] = {BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_WORD};
  bool byte_only = false;
  bool take_before_width_check = false;
  bool offset_inside_spare = false;
  bool offset_counts_bytes = false;  // on a 16-bit device the offset counts bytes: its entry is offset / 2
  bool small_pages_instead = false;     // on a 512-byte main area the small-page positions replace the others
  bool offset_only_when_given = false;  // a missing offset parameter moves nothing (no fallback entry)
  bool end_filled = false;              // every entry from the end index on holds the end code
  bool any_width = false;               // no data-width check: any width but one byte takes the word-wide marks
  BadBlockMgr::ParamRecord gate{nullptr};    // name nullptr: offset and masks always apply
  BadBlockMgr::ParamRecord offset{nullptr};  // name nullptr: no moved position
  uint32_t offset_min[2] = {0, 0};
  BadBlockMgr::ParamRecord masks{nullptr};  // name nullptr: the width's code
  uint16_t masks_codes[kMaskCodes] = {BBMARK_CMP_AND_WORD, BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_HIGH};
  uint16_t line_width = 0;
  uint16_t line_spare = 0;
  uint16_t line_table = 0;
  Memory memory = kHostMemory;
  const char* what = "the special bad block mark table";
  const char* width_text = nullptr;  // the data width's message; nullptr: BadBlockMgr::kDataWidthText

  static constexpr MarkTableLayout Entries(uint32_t n) {
    MarkTableLayout l;
    l.entries = n;
    return l;
  }
  static constexpr MarkTableLayout PerSpareByte(uint32_t at_least) {
    MarkTableLayout l;
    l.min_entries = at_least;
    return l;
  }
  // The length by main-area size in bytes; a size not listed keeps the length given before.
  constexpr MarkTableLayout EntriesByMainArea(std::initializer_list<AreaEntries> areas) const {
    MarkTableLayout l = *this;
    unsigned i = 0;
    for (const AreaEntries& a : areas)
      if (i + 1 < kMaxAreas) l.by_main_area[i++] = a;
    l.by_main_area[i] = AreaEntries{0, 0};
    return l;
  }
  constexpr MarkTableLayout SmallPagesInstead() const {
    MarkTableLayout l = *this;
    l.small_pages_instead = true;
    return l;
  }
  constexpr MarkTableLayout OffsetOnlyWhenGiven() const {
    MarkTableLayout l = *this;
    l.offset_only_when_given = true;
    return l;
  }
  constexpr MarkTableLayout EndFilled() const {
    MarkTableLayout l = *this;
    l.end_filled = true;
    return l;
  }
  constexpr MarkTableLayout AnyWidth() const {
    MarkTableLayout l = *this;
    l.any_width = true;
    return l;
  }
  constexpr MarkTableLayout EndAt(uint32_t byte_wide, uint32_t word_wide) const {
    MarkTableLayout l = *this;
    l.end_index[kByte] = byte_wide;
    l.end_index[kWord] = word_wide;
    return l;
  }
  constexpr MarkTableLayout Marks(Width w, std::initializer_list<uint32_t> at) const {
    MarkTableLayout l = *this;
    SetPositions(l.positions[w], at);
    return l;
  }
  constexpr MarkTableLayout SmallPageMarks(Width w, std::initializer_list<uint32_t> at) const {
    MarkTableLayout l = *this;
    SetPositions(l.small_page_positions[w], at);
    return l;
  }
  constexpr MarkTableLayout LargePageMarks(Width w, std::initializer_list<uint32_t> at) const {
    MarkTableLayout l = *this;
    SetPositions(l.large_page_positions[w], at);
    return l;
  }
  constexpr MarkTableLayout Codes(uint16_t byte_wide, uint16_t word_wide) const {
    MarkTableLayout l = *this;
    l.code[kByte] = byte_wide;
    l.code[kWord] = word_wide;
    return l;
  }
  constexpr MarkTableLayout ByteWideOnly() const {
    MarkTableLayout l = *this;
    l.byte_only = true;
    return l;
  }
  constexpr MarkTableLayout TakeBeforeWidthCheck() const {
    MarkTableLayout l = *this;
    l.take_before_width_check = true;
    return l;
  }
  constexpr MarkTableLayout Gate(const BadBlockMgr::ParamRecord& p) const {
    MarkTableLayout l = *this;
    l.gate = p;
    return l;
  }
  constexpr MarkTableLayout Offset(const BadBlockMgr::ParamRecord& p, uint32_t min_byte_wide = 0,
                                   uint32_t min_word_wide = 0) const {
    MarkTableLayout l = *this;
    l.offset = p;
    l.offset_min[kByte] = min_byte_wide;
    l.offset_min[kWord] = min_word_wide;
    return l;
  }
  constexpr MarkTableLayout OffsetInsideSpare() const {
    MarkTableLayout l = *this;
    l.offset_inside_spare = true;
    return l;
  }
  constexpr MarkTableLayout OffsetCountsBytes() const {
    MarkTableLayout l = *this;
    l.offset_counts_bytes = true;
    return l;
  }
  constexpr MarkTableLayout Masks(const BadBlockMgr::ParamRecord& p) const {
    MarkTableLayout l = *this;
    l.masks = p;
    return l;
  }
  constexpr MarkTableLayout Lines(uint16_t width, uint16_t spare, uint16_t table) const {
    MarkTableLayout l = *this;
    l.line_width = width;
    l.line_spare = spare;
    l.line_table = table;
    return l;
  }
  constexpr MarkTableLayout WidthText(const char* text) const {
    MarkTableLayout l = *this;
    l.width_text = text;
    return l;
  }
  constexpr MarkTableLayout InModuleHeap(const char* text) const {
    MarkTableLayout l = *this;
    l.memory = kModuleHeap;
    l.what = text;
    return l;
  }

 private:
  static constexpr void SetPositions(uint32_t (&to)[kMaxPositions], std::initializer_list<uint32_t> at) {
    unsigned i = 0;
    for (uint32_t p : at)
      if (i + 1 < kMaxPositions) to[i++] = p;
    to[i] = kEndPosition;
  }
};

class MarkTable {
 public:
  MarkTable() = default;
  MarkTable(const MarkTable&) = delete;
  MarkTable& operator=(const MarkTable&) = delete;
  ~MarkTable() { Release(); }

  void Build(const MarkTableLayout& layout, const BadBlockMgr& scheme);
  void Release();

  bool Held() const { return m_table != nullptr; }
  uint16_t* Table() const { return m_table; }
  uint32_t Entries() const { return m_entries; }

 private:
  // The table of `entries` codes, all BBMARK_CMP_NONE but the end code, held from then on.
  void Take(const MarkTableLayout& layout, uint32_t entries, unsigned w, const BadBlockMgr& scheme);

  FlashProgAPI* m_api = nullptr;
  MarkTableLayout::Memory m_memory = MarkTableLayout::kHostMemory;
  uint16_t* m_table = nullptr;
  uint32_t m_entries = 0;
};

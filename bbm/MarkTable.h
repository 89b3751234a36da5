// Special bad-block mark tables as data: a MarkTableLayout says where a scheme's SpecialBBmarkTable marks and
// which user parameters move or mask its positions; MarkTable builds the table from it in host memory, owns it
// and hands it to the algorithm.
//
// Build checks and reads in this order, each error with the scheme's file at the layout's line:
//   1. the offset parameter (when the layout has one; a missing mandatory one raises at its record's line)
//   2. the masks parameter (when the layout has one)
//   3. the data width: 1 or 2 bytes (byte_only: 1) else 553 "device data width specified niether 16 nor 8!?"
//   4. every fixed position inside the spare area (line_spare 0: not checked), else 553 "Spare area too small
//      for the bad block mark at word <p>"
//   5. the offset names an entry before the end code and a word of the spare area, else the offset record's
//      range text
//   6. on a 16-bit device the masks value picks a code (the masks record's range text past the choices)
//   7. the table from the host: entries x 2 bytes; refused: 553 "No enough memory for the special bad block
//      mark table (<n> bytes)" at line_table
// Then every entry BBMARK_CMP_NONE, the end code at the width's end index, the code at each fixed position of
// the width and at the offset (when it is not below the width's offset_min).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

struct MarkTableLayout {
  static constexpr uint32_t kEndPosition = 0xFFFFFFFFu;  // ends a position list
  static constexpr unsigned kMaxPositions = 4;
  static constexpr unsigned kMaskCodes = 3;

  uint32_t entries;
  uint32_t end_index[2];                 // 8-bit, 16-bit device
  uint32_t positions[2][kMaxPositions];  // per width, kEndPosition after the last
  uint16_t code[2];                      // per width, unless masks picks one
  bool byte_only;                        // only the 8-bit table is defined
  BadBlockMgr::ParamRecord offset;       // name nullptr: no moved position
  uint32_t offset_min[2];                // per width: an offset below this marks nothing
  BadBlockMgr::ParamRecord masks;        // name nullptr: the width's code; else 16-bit code masks_codes[value]
  uint16_t masks_codes[kMaskCodes];
  uint16_t line_width;
  uint16_t line_spare;
  uint16_t line_table;
};

class MarkTable {
 public:
  MarkTable() = default;
  MarkTable(const MarkTable&) = delete;
  MarkTable& operator=(const MarkTable&) = delete;
  ~MarkTable() { Release(); }

  // Builds the table once for scheme (a second call keeps the first table and reads nothing).
  void Build(const MarkTableLayout& layout, const BadBlockMgr& scheme);
  void Release();

  bool Held() const { return m_table != nullptr; }
  uint16_t* Table() const { return m_table; }
  uint32_t Entries() const { return m_entries; }

 private:
  FlashProgAPI* m_api = nullptr;
  uint16_t* m_table = nullptr;
  uint32_t m_entries = 0;
};

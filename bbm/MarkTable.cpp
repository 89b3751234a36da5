// Special bad-block mark tables built from their layout records.
#include "bbm/MarkTable.h"

#include <cstdio>

namespace {
constexpr const char* kWhat = "the special bad block mark table";
}  // namespace

void MarkTable::Build(const MarkTableLayout& layout, const BadBlockMgr& scheme) {
  if (m_table != nullptr) return;
  const uint32_t offset = layout.offset.name != nullptr ? scheme.ParamValue(layout.offset) : 0;
  const uint32_t masks = layout.masks.name != nullptr ? scheme.ParamValue(layout.masks) : 0;
  scheme.RequireDataWidth(layout.line_width, layout.byte_only);
  const unsigned w = scheme.m_dev_word_size == 1 ? 0 : 1;
  const uint32_t* positions = layout.positions[w];
  if (layout.line_spare != 0) {
    for (unsigned i = 0; i < MarkTableLayout::kMaxPositions && positions[i] != MarkTableLayout::kEndPosition; ++i)
      if (positions[i] >= scheme.m_spare_size)
        scheme.RaiseF(BadBlockMgr::kErrParam, layout.line_spare,
                      "Spare area too small for the bad block mark at word %u", static_cast<unsigned>(positions[i]));
  }
  // The offset names a spare word inside the table (the last entry is the end mark) and inside the spare area.
  if (layout.offset.name != nullptr && (offset >= layout.entries - 1 || offset >= scheme.m_spare_size)) {
    char msg[160] = "";
    BadBlockMgr::ParamRangeMessage(layout.offset, offset, msg, sizeof msg);
    scheme.Raise(BadBlockMgr::kErrParam, layout.offset.range_line, msg);
  }
  uint16_t code = layout.code[w];
  if (layout.masks.name != nullptr && w == 1) {
    if (masks >= MarkTableLayout::kMaskCodes) {
      char msg[160] = "";
      BadBlockMgr::ParamRangeMessage(layout.masks, masks, msg, sizeof msg);
      scheme.Raise(BadBlockMgr::kErrParam, layout.masks.range_line, msg);
    }
    code = layout.masks_codes[masks];
  }

  m_api = scheme.m_flashapi_p;
  m_table = scheme.HostAllocOf<uint16_t>(layout.entries, kWhat, layout.line_table);
  m_entries = layout.entries;
  for (uint32_t i = 0; i < m_entries; ++i) m_table[i] = BBMARK_CMP_NONE;
  if (layout.end_index[w] < m_entries) m_table[layout.end_index[w]] = BBMARK_CMP_END;
  for (unsigned i = 0; i < MarkTableLayout::kMaxPositions && positions[i] != MarkTableLayout::kEndPosition; ++i)
    if (positions[i] < m_entries) m_table[positions[i]] = code;
  if (layout.offset.name != nullptr && offset >= layout.offset_min[w]) m_table[offset] = code;
}

void MarkTable::Release() {
  if (m_table != nullptr && m_api != nullptr) m_api->MemFree(m_table);
  m_table = nullptr;
  m_entries = 0;
}

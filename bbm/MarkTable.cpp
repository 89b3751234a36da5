// Special bad-block mark tables built from their layout records.
#include "bbm/MarkTable.h"

#include <cinttypes>
#include <new>

namespace {
constexpr size_t kMsgBytes = 160;
constexpr uint32_t kSmallPageMainBytes = 512;

template <class F>
void ForEachPosition(const uint32_t (&list)[MarkTableLayout::kMaxPositions], F&& f) {
  for (unsigned i = 0; i < MarkTableLayout::kMaxPositions && list[i] != MarkTableLayout::kEndPosition; ++i) f(list[i]);
}
}  // namespace

void MarkTable::Take(const MarkTableLayout& layout, uint32_t entries, unsigned w, const BadBlockMgr& scheme) {
  m_api = scheme.m_flashapi_p;
  m_memory = layout.memory;
  uint16_t* table = nullptr;
  if (layout.memory == MarkTableLayout::kHostMemory) {
    table = scheme.HostAllocOf<uint16_t>(entries, layout.what, layout.line_table);
  } else {
    table = new (std::nothrow) uint16_t[entries];
    if (table == nullptr)
      scheme.RaiseF(BadBlockMgr::kErrParam, layout.line_table, "No enough memory for %s", layout.what);
  }
  // Held from here on: a raise before the marks are set still gives it back.
  m_table = table;
  m_entries = entries;
  for (uint32_t i = 0; i < entries; ++i) table[i] = BBMARK_CMP_NONE;
  const uint32_t end = layout.end_index[w] == MarkTableLayout::kEndPosition ? entries - 1 : layout.end_index[w];
  for (uint32_t i = end; i < entries && (i == end || layout.end_filled); ++i) table[i] = BBMARK_CMP_END;
}

void MarkTable::Build(const MarkTableLayout& layout, const BadBlockMgr& scheme) {
  if (m_table != nullptr) return;
  const unsigned w = scheme.m_dev_word_size == 1 ? MarkTableLayout::kByte : MarkTableLayout::kWord;
  uint32_t entries =
      layout.entries != 0
          ? layout.entries
          : (scheme.m_spare_sz_bytes < layout.min_entries ? layout.min_entries : scheme.m_spare_sz_bytes);
  for (unsigned i = 0; i < MarkTableLayout::kMaxAreas && layout.by_main_area[i].main_bytes != 0; ++i)
    if (layout.by_main_area[i].main_bytes == scheme.m_mainarea_sz_bytes) entries = layout.by_main_area[i].entries;
  if (layout.take_before_width_check) Take(layout, entries, w, scheme);
  const uint32_t gate = layout.gate.name != nullptr ? scheme.ParamValue(layout.gate) : 1;
  uint32_t given = 0;
  bool offset_given = layout.offset.name != nullptr;
  if (offset_given && layout.offset_only_when_given)
    offset_given = scheme.ParamRead(layout.offset.name, &given);
  else if (offset_given)
    given = scheme.ParamValue(layout.offset);
  const uint32_t offset = layout.offset_counts_bytes && w == MarkTableLayout::kWord ? given / 2 : given;
  const uint32_t masks = layout.masks.name != nullptr ? scheme.ParamValue(layout.masks) : 0;
  if (layout.width_text != nullptr && scheme.m_dev_word_size != 1 && (layout.byte_only || scheme.m_dev_word_size != 2))
    scheme.Raise(BadBlockMgr::kErrParam, layout.line_width, layout.width_text);
  if (!layout.any_width) scheme.RequireDataWidth(layout.line_width, layout.byte_only);
  if (layout.line_spare != 0) {
    ForEachPosition(layout.positions[w], [&](uint32_t p) {
      if (p >= scheme.m_spare_size)
        scheme.RaiseF(BadBlockMgr::kErrParam, layout.line_spare,
                      "Spare area too small for the bad block mark at word %u", static_cast<unsigned>(p));
    });
  }
  const bool moved = offset_given && gate != 0;
  if (moved) {
    // The offset names an entry before the end code (and, where the layout says so, a word of the spare area).
    const uint32_t most = entries >= 2 ? entries - 2 : 0;
    if (entries < 2 || offset > most || (layout.offset_inside_spare && offset >= scheme.m_spare_size)) {
      char msg[kMsgBytes] = "";
      BadBlockMgr::ParamRangeMessage(layout.offset, given, most, msg, sizeof msg);
      scheme.Raise(BadBlockMgr::kErrParam, layout.offset.range_line, msg);
    }
  }
  uint16_t code = layout.code[w];
  if (layout.masks.name != nullptr && gate != 0 && w == MarkTableLayout::kWord) {
    if (masks < MarkTableLayout::kMaskCodes) {
      code = layout.masks_codes[masks];
    } else if (layout.masks.range_text != BadBlockMgr::kRangeUnchecked) {
      char msg[kMsgBytes] = "";
      BadBlockMgr::ParamRangeMessage(layout.masks, masks, MarkTableLayout::kMaskCodes - 1, msg, sizeof msg);
      scheme.Raise(BadBlockMgr::kErrParam, layout.masks.range_line, msg);
    }
  }
  if (m_table == nullptr) Take(layout, entries, w, scheme);

  const auto mark = [&](uint32_t p) {
    if (p < m_entries) m_table[p] = code;
  };
  const bool small_page = scheme.m_mainarea_sz_bytes == kSmallPageMainBytes;
  if (!small_page || !layout.small_pages_instead) ForEachPosition(layout.positions[w], mark);
  if (small_page)
    ForEachPosition(layout.small_page_positions[w], mark);
  else
    ForEachPosition(layout.large_page_positions[w], mark);
  if (moved && offset >= layout.offset_min[w]) m_table[offset] = code;
}

void MarkTable::Release() {
  if (m_table != nullptr) {
    if (m_memory == MarkTableLayout::kModuleHeap)
      delete[] m_table;
    else if (m_api != nullptr)
      m_api->MemFree(m_table);
  }
  m_table = nullptr;
  m_entries = 0;
}

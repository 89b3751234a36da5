// Table-page mechanism of schemes 53 and 72.
#include "bbm/skip/TablePage.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace {
constexpr uint16_t kLineBuffer = 118;
constexpr uint16_t kLineListFit = 124;
constexpr BadBlockMgr::ParamRecord kOffset{TablePageSkip::m_spec_func_offset, BadBlockMgr::kParamOptional, 0,
                                           BadBlockMgr::kRangeOverRangeValue, 131};
constexpr uint16_t kLinePageRange = 171;
constexpr uint32_t kSignatureEnd = 13;  // 0x00
constexpr uint32_t kFillStart = 14;     // 0xFF 0xFF
constexpr uint32_t kCountOffset = 16;
constexpr uint32_t kZeroBytes = 2;
constexpr uint32_t kEntryBytes = 2;
}  // namespace

TablePageSignature TablePageSignatureOf(const TablePageLayout& layout) {
  TablePageSignature sig = {};
  for (uint32_t i = 0; i < kTablePageSignatureBytes; ++i) sig.bytes[i] = static_cast<uint8_t>(layout.signature[i]);
  return sig;
}

TablePlacement TablePagePlacement(const TablePageSignature& signature, uint32_t blocks, uint32_t pages) {
  TablePlacement p;
  p.direction = TablePlacement::kBottomUp;
  p.first = 0;
  p.end = blocks;
  p.copies = 1;
  p.pages = pages;
  p.sig_at = 0;
  p.main = {signature.bytes, static_cast<uint8_t>(kTablePageSignatureBytes)};
  return p;
}

uint32_t TablePageHeaderBytes(const TablePageLayout& layout) { return kCountOffset + layout.count_bytes + kZeroBytes; }

uint32_t TablePageCapacity(const TablePageLayout& layout, uint32_t page_bytes) {
  const uint32_t header = TablePageHeaderBytes(layout);
  return page_bytes > header ? (page_bytes - header) / kEntryBytes : 0;
}

uint32_t TablePageListLimit(const TablePageLayout& layout, uint32_t main_bytes) {
  return TablePageCapacity(layout, main_bytes);
}

void BuildTablePage(const TablePageLayout& layout, uint8_t* page, uint32_t page_bytes,
                    const BadBlockMgr::BadBlkTable* list, uint32_t listed) {
  const uint32_t header = TablePageHeaderBytes(layout);
  std::memset(page, 0xFF, page_bytes);
  if (page_bytes < header) return;
  const TablePageSignature sig = TablePageSignatureOf(layout);
  TableEngine::WriteSignature(TablePagePlacement(sig, 0, 1), page, false, false);
  page[kSignatureEnd] = 0x00;
  page[kFillStart] = 0xFF;
  page[kFillStart + 1] = 0xFF;
  const uint32_t count = listed + 1;
  for (uint32_t i = 0; i < layout.count_bytes; ++i) page[kCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
  for (uint32_t i = 0; i < kZeroBytes; ++i) page[kCountOffset + layout.count_bytes + i] = 0x00;
  const uint32_t fit = TablePageCapacity(layout, page_bytes);
  const uint32_t n = listed < fit ? listed : fit;  // never past the page (Initialize refuses a limit that needs more)
  uint8_t* p = page + header;
  for (uint32_t i = 0; i < n; ++i, p += kEntryBytes) {
    p[0] = static_cast<uint8_t>(list[i].block & 0xFF);
    p[1] = static_cast<uint8_t>((list[i].block >> 8) & 0xFF);
  }
}

TablePageSkip::~TablePageSkip() {
  for (auto& page : m_table_page) {
    delete[] page;
    page = nullptr;
  }
}

uint32_t TablePageSkip::Capacity() const { return m_dev_blocks - m_dev_blocks_offset - m_blk_bad_max; }

void TablePageSkip::Initialize() {
  BadBlockMgr::Initialize();
  // Every list the base keeps (at most "BB: max allowed" entries after its check) must fit in the page and leave
  // the spare area, where the algorithm reads the bad-block marks (spare byte 0 by default), at 0xFF: a longer
  // list would make the table block look bad to the image mark check and to the next power-up's scan.
  const uint32_t fit = TablePageListLimit(*m_layout, m_mainarea_sz_bytes);
  if (m_blk_bad_max > fit) {
    char msg[160] = "";
    TextAppend(msg, sizeof msg,
               "BB: max allowed (%" PRIu32
               ") lets the table page's list reach the bad-block mark bytes of the spare "
               "area; the largest value that fits is %" PRIu32,
               m_blk_bad_max, fit);
    Raise(kErrParam, kLineListFit, msg);
  }
  for (auto& page : m_table_page)
    if (page == nullptr) page = NewBuffer(m_page_sz_bytes, 0xFF, "the table page", kLineBuffer);
  // A missing parameter means 0: the table layout. k + B must leave a block for the image.
  const uint32_t offset = ParamValue(kOffset);
  m_dev_blocks_offset = 0;
  if (uint64_t(offset) + m_blk_bad_max >= m_dev_blocks) {
    char msg[128] = "";
    ParamRangeMessage(kOffset, offset, 0, msg, sizeof msg);
    Raise(kErrParam, kOffset.range_line, msg);
  }
  m_dev_blocks_offset = offset;
  if (m_layout->select_table_block && m_flashapi_p != nullptr) {
    const uint32_t n = NumBlocksProgGet();
    m_flashapi_p->SectorSelectSet(kSelectProgram, n - 1, 1);
    m_flashapi_p->SectorSelectSet(kSelectErase, n - 1, 1);
    m_flashapi_p->SectorSelectCommit();
  }
}

uint32_t TablePageSkip::NumBlocksProgGet() {
  const uint32_t cap = Capacity();
  const uint32_t table = m_dev_blocks_offset == 0 ? 1u : 0u;
  if (m_layout->count_table_always) return (m_img_blocks < cap ? m_img_blocks : cap) + table;
  return m_img_blocks < cap ? m_img_blocks : cap + table;
}

uint32_t TablePageSkip::NumBlocksReadGet() {
  const uint32_t cap = Capacity();
  return m_img_blocks < cap ? m_img_blocks : cap;
}

int TablePageSkip::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  if (m_dev_blocks_offset == 0 && log == NumBlocksProgGet() - 1) {
    BlockNumTranslate(0, phys, 0);  // the table block: the first good block
    return 0;
  }
  BlockNumTranslate(log + m_dev_blocks_offset + 1, phys, 0);
  return 0;
}

int TablePageSkip::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const uint32_t n = NumBlocksProgGet();
  if (blk > n || page > m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
  if (m_dev_blocks_offset == 0 && blk == n - 1) {
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_table_page[d];
    return 0;
  }
  return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}

bool TablePageSkip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_table_page[d] == nullptr) continue;
    BuildTablePage(*m_layout, m_table_page[d], m_page_sz_bytes, BadBlkList(d), BadBlkEntries(d));
  }
  return false;
}

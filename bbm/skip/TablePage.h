// Table-page mechanism of the Techsonic schemes 53 and 72: the first good block of each chip carries,
// in every page, that socket's bad-block table page; the image follows on the next good blocks. The user
// parameter "device blocks offset" k > 0 passes k more good blocks over and writes no table.
//
//   TablePageLayout      the scheme's record: signature (13 characters), width of the count field (1 or 2 bytes),
//                        where the table block is counted and whether Initialize selects it
//   BuildTablePage(layout, page, bytes, list, n)   the page: signature, 00, FF FF, count = n + 1 (LE, cut to the
//                        field), 2 zero bytes, the n blocks as 16-bit LE, 0xFF to the end; never past `bytes`
//   TablePagePlacement(signature, blocks, pages)   where the table lives: one copy in every page of the first
//                        good block from block 0 up (the skip walk's logical block 0), the signature at byte 0
//   TablePageCapacity(layout, bytes)               list entries that fit in a page
//   TablePageListLimit(layout, main_bytes)         list entries that stay in the main area: every byte the
//                        algorithm reads as a bad-block mark lies in the spare area (spare byte 0 by default)
//   TablePageSkip        the family's class, on BBMgr_Skip (its translation errors and destructor line):
//                        Initialize (the list limit, buffers, k, scheme 72's selection), the table-block
//                        translation, per-socket page data, the tables built at BadBlocksReadNotify; its own
//                        errors carry the scheme's file
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/TablePlacement.h"

struct TablePageLayout {
  const char* signature;    // 13 characters, no terminator written
  uint32_t count_bytes;     // 1 (scheme 53) or 2 (scheme 72)
  bool count_table_always;  // scheme 53: the table block is counted on top of any image when k = 0
  bool select_table_block;  // scheme 72: Initialize selects logical block n - 1 for program and erase
};

constexpr uint32_t kTablePageSignatureBytes = 13;
// The signature's bytes as the layout's text gives them.
struct TablePageSignature {
  uint8_t bytes[kTablePageSignatureBytes];
};
TablePageSignature TablePageSignatureOf(const TablePageLayout& layout);
// The placement of a device of `blocks` blocks of `pages` pages; `signature` must outlive it.
TablePlacement TablePagePlacement(const TablePageSignature& signature, uint32_t blocks, uint32_t pages);
uint32_t TablePageHeaderBytes(const TablePageLayout& layout);  // 16 + count bytes + 2
uint32_t TablePageCapacity(const TablePageLayout& layout, uint32_t page_bytes);
uint32_t TablePageListLimit(const TablePageLayout& layout, uint32_t main_bytes);
void BuildTablePage(const TablePageLayout& layout, uint8_t* page, uint32_t page_bytes,
                    const BadBlockMgr::BadBlkTable* list, uint32_t listed);

class TablePageSkip : public BBMgr_Skip {
 public:
  using Layout = TablePageLayout;
  static constexpr const char* m_spec_func_offset = "device blocks offset";

  using BBMgr_Skip::BBMgr_Skip;
  ~TablePageSkip() override;

  void Initialize() override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override;  // min(I, N - k - B)
  using BBMgr_Skip::BlockNumTranslate;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  bool BadBlocksReadNotify() override;

  uint32_t DevBlocksOffset() const { return m_dev_blocks_offset; }
  const uint8_t* TablePage(unsigned dut) const { return m_table_page[dut]; }

 protected:
  const TablePageLayout* m_layout = nullptr;

 private:
  uint32_t Capacity() const;  // N - k - B

  uint8_t* m_table_page[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_dev_blocks_offset = 0;
};

// Scheme 16 "Samsung Windows CE style": image blocks stay at their own numbers, a bad one is replaced by a good
// block taken downward from below the table block, the last good block of the device. The table block holds
// the image's first page, then the BBFI table; the image is programmed one page down (data page (b, p) holds
// image page (b, p + 1), the block's last page image page (b + 1, 0)).
//
// BBFI table, laid out per device page: page t holds 16-bit little-endian slots in its main area (main bytes / 2
// of them) and a spare area. Slot 0 of page 0 is the bad-block count, block b's entry is slot b + 1 counted over
// the main areas (0xFFFF good, else the replacement). The spare of every page whose last slot holds an entry is
// the spare template (the spare of the image's first page) with bytes 8-10 the make_ecc_512 code of the page's
// first 512 main bytes; the last, partly filled page and everything not written stay 0xFF.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bbm/Scheme.h"
#include "codec/ByteOrder.h"
#include "codec/NandHammingEcc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_SamMS : public SchemeOf<BBMgr_SamMS, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{16, "Samsung Windows CE style", "bbm/samsung/BBMgr_SamMS.cpp"};

  static constexpr uint16_t kLineAlloc = 120;
  static constexpr uint16_t kLineFirstPage = 126;
  static constexpr uint16_t kLineGeometry = 131;
  static constexpr uint16_t kLineRange = 250;
  static constexpr uint16_t kLineBadPbffi = 281;
  static constexpr uint16_t kLineNextPage = 301;
  static constexpr uint32_t kGood = 0xFFFF;
  static constexpr uint32_t kCodeAt = 8;

  using SchemeOf::SchemeOf;
  ~BBMgr_SamMS() override {
    dbgprintf("BBMgr_SamMS: dtor\n");
    for (auto& t : m_bbfi_p) HostFree(t);
    HostFree(m_first_page_p);
    HostFree(m_next_page_p);
    HostFree(m_spare_tmpl_p);
  }

  void Initialize() override {
    m_spare_bytes = m_spare_size * m_dev_word_size;
    // The table's slots must fit the pages behind the first one; the table block's number lies on the device.
    m_slots_per_page = m_mainarea_sz_bytes / 2;
    const uint64_t slots = uint64_t(m_pages_per_blk > 0 ? m_pages_per_blk - 1 : 0) * m_slots_per_page;
    if (m_blk_bad_max == 0 || m_blk_bad_max >= m_dev_blocks || m_mainarea_sz_bytes < 512 ||
        m_spare_bytes < kCodeAt + 3 || slots < uint64_t(m_dev_blocks) + 1)
      RaiseF(kErrParam, kLineGeometry,
             "BBFI table does not fit: %" PRIu32 " blocks, %" PRIu32 " reserved, %" PRIu32 " pages of %" PRIu32
             " bytes",
             m_dev_blocks, m_blk_bad_max, m_pages_per_blk, m_page_sz_bytes);
    if (m_first_page_p == nullptr) m_first_page_p = HostAllocOf<uint8_t>(m_page_sz_bytes, "the first page", kLineAlloc);
    if (m_next_page_p == nullptr) m_next_page_p = HostAllocOf<uint8_t>(m_page_sz_bytes, "the next page", kLineAlloc);
    if (m_spare_tmpl_p == nullptr)
      m_spare_tmpl_p = HostAllocOf<uint8_t>(m_spare_bytes, "the spare template", kLineAlloc);
    m_bbfi_sz = (m_pages_per_blk - 1) * m_page_sz_bytes;
    for (auto& t : m_bbfi_p)
      if (t == nullptr) {
        t = HostAllocOf<uint8_t>(m_bbfi_sz, "the BBFI table", kLineAlloc);
        std::memset(t, 0xFF, m_bbfi_sz);
      }
    TakeFirstPage();
    BadBlockMgr::Initialize();
  }

  // The image may have changed: its first page and the template again, and the table spares that carry it.
  void NewImageDataNotify() override {
    TakeFirstPage();
    for (unsigned d = 0; d < kSockets; ++d)
      if (m_filled[d]) WriteSpares(d);
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    if (log >= NumBlocksProgGet()) Raise(kErrRange, kLineRange, nullptr);
    for (unsigned d = 0; d < kSockets; ++d) {
      if (log == TableLogical()) {
        phys[d] = m_tbl_blk[d];
        continue;
      }
      const uint32_t e = bytes::LoadLE16(GetPointerToBlockInBBFI(m_bbfi_p[d], log));
      phys[d] = e == kGood ? log : e;
    }
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return ImageBlocksBelowReserve(); }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (blk >= NumBlocksProgGet()) Raise(kErrRange, kLineRange, nullptr);
    if (blk == TableLogical()) {
      if (page >= m_pages_per_blk) Raise(kErrParam, kLineBadPbffi, "Bad pBFFI");
      mode = DATA_MODE_PER_SOCKET;
      for (unsigned d = 0; d < kSockets; ++d)
        data[d] = page == 0 ? m_first_page_p : m_bbfi_p[d] + (page - 1) * m_page_sz_bytes;
      return 0;
    }
    if (page + 1 < m_pages_per_blk) return BadBlockMgr::PageDataGet(blk, page + 1, mode, data, info);
    if (page + 1 != m_pages_per_blk) Raise(kErrRange, kLineRange, nullptr);
    if (blk + 1 < info.start_blk + info.num_blks) return BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, info);
    mode = DATA_MODE_SHARED;
    FetchNextPage(blk + 1);
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_next_page_p;
    return 0;
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    TakeFirstPage();
    bool stop = false;
    for (unsigned i = 0; i < kSockets; ++i) BuildTable(i, &stop);
    return stop;
  }

  // Block b's entry in a table: slot b + 1 counted over the pages' main areas.
  uint8_t* GetPointerToBlockInBBFI(uint8_t* table, uint32_t b) const {
    const uint32_t slot = b + 1;
    return table + uint64_t(slot / m_slots_per_page) * m_page_sz_bytes + 2 * (slot % m_slots_per_page);
  }

 private:
  uint32_t TableLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
  // Table pages whose last slot holds an entry: slots 0 .. dev_blocks.
  uint32_t FullPages() const { return (m_dev_blocks + 1) / m_slots_per_page; }

  void TakeFirstPage() {
    uint8_t* p = m_first_page_p;
    const uint32_t got = m_flashapi_p != nullptr ? m_flashapi_p->ImageBufGet(0, &p, m_page_sz_bytes) : 0;
    if (got < m_page_sz_bytes)
      RaiseF(kErrParam, kLineFirstPage, "Image page 0: the host supplied %" PRIu32 " of %" PRIu32 " bytes", got,
             m_page_sz_bytes);
    if (p != m_first_page_p) std::memmove(m_first_page_p, p, m_page_sz_bytes);
    std::memcpy(m_spare_tmpl_p, m_first_page_p + m_mainarea_sz_bytes, m_spare_bytes);
  }

  void FetchNextPage(uint32_t blk) {
    const uint64_t addr = uint64_t(blk) * m_pages_per_blk * m_page_sz_bytes;
    // The image ends with this block: its last page is left erased.
    if (blk >= m_img_blocks) {
      std::memset(m_next_page_p, 0xFF, m_page_sz_bytes);
      return;
    }
    uint8_t* p = m_next_page_p;
    const uint32_t got = addr <= UINT32_MAX - m_page_sz_bytes && m_flashapi_p != nullptr
                             ? m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &p, m_page_sz_bytes)
                             : 0;
    if (got < m_page_sz_bytes)
      RaiseF(kErrParam, kLineNextPage, "Image block %" PRIu32 " page 0: the host supplied %" PRIu32 " of %" PRIu32
             " bytes", blk, got, m_page_sz_bytes);
    if (p != m_next_page_p) std::memmove(m_next_page_p, p, m_page_sz_bytes);
  }

  void Fail(unsigned i, bool* stop) {
    SocketFailure how;
    if (FailSocketF(i, how, "Number of bad blocks exceeds maximum on dut%" PRIu32, SocketNumChange(i + 1)))
      *stop = true;
  }

  void BuildTable(unsigned i, bool* stop) {
    uint8_t* table = m_bbfi_p[i];
    m_tbl_blk[i] = m_bad_cnt[i] = m_next_repl[i] = 0;
    m_filled[i] = false;
    std::memset(table, 0xFF, m_bbfi_sz);
    const uint32_t bound = TableLogical();
    uint32_t& cnt = m_bad_cnt[i];
    uint32_t t = m_dev_blocks - 1;
    while (Listed(i, t)) {
      ++cnt;
      if (t == bound) {
        t = bound - 1;
        break;
      }
      --t;
    }
    m_tbl_blk[i] = t;
    if (cnt >= m_blk_bad_max) {
      Fail(i, stop);
      return;
    }
    m_next_repl[i] = t - 1;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
      uint32_t entry = kGood;
      if (Listed(i, b)) {
        ++cnt;
        uint32_t cand = m_next_repl[i];
        while (Listed(i, cand & 0xFFFF) && cnt <= m_blk_bad_max) {
          ++cnt;
          --cand;
        }
        entry = cand & 0xFFFF;
        m_next_repl[i] = cand - 1;
      }
      bytes::StoreLE16(GetPointerToBlockInBBFI(table, b), static_cast<uint16_t>(entry));
    }
    if (cnt >= m_blk_bad_max) Fail(i, stop);
    bytes::StoreLE16(table, static_cast<uint16_t>(cnt));
    // The spares follow the count: page 0's code covers it.
    m_filled[i] = true;
    WriteSpares(i);
  }

  void WriteSpares(unsigned i) {
    for (uint32_t t = 0; t < FullPages(); ++t) {
      uint8_t* page = m_bbfi_p[i] + t * m_page_sz_bytes;
      uint8_t* spare = page + m_mainarea_sz_bytes;
      std::memcpy(spare, m_spare_tmpl_p, m_spare_bytes);
      make_ecc_512(page);
      std::memcpy(spare + kCodeAt, ecc_gen, 3);
    }
  }

  uint32_t m_tbl_blk[kSockets] = {};
  uint32_t m_bad_cnt[kSockets] = {};
  uint32_t m_next_repl[kSockets] = {};
  bool m_filled[kSockets] = {};
  uint8_t* m_bbfi_p[kSockets] = {};
  uint8_t* m_first_page_p = nullptr;
  uint8_t* m_next_page_p = nullptr;
  uint8_t* m_spare_tmpl_p = nullptr;
  uint32_t m_bbfi_sz = 0;
  uint32_t m_spare_bytes = 0;
  uint32_t m_slots_per_page = 1;
};

BB_SCHEME_REGISTER(BBMgr_SamMS)

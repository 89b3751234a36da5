// Bad-block scheme base: object life, the user-parameter names, page data in the host's image window.
#include "bbm/BadBlockMgr.h"

#include <cstdint>
#include <new>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLinePageImage = 978;
constexpr uint16_t kLinePageWindow = 988;
}  // namespace

// ---- Object life ----

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
  void* block = LM_Phapi::AlignedBufGet(size);
  // With a host the wrapper has raised already; without one a new-expression must not go on with nothing.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void BadBlockMgr::operator delete(void* block, ALIGNED_BUF_E) {
  if (block != nullptr) LM_Phapi::AlignedBufFree(block);
}

void BadBlockMgr::operator delete(void* block) {
  if (block != nullptr) LM_Phapi::AlignedBufFree(block);
}

void BadBlockMgr::DeleteObj(BadBlockMgr* mgr) {
  if (mgr == nullptr) return;
  mgr->~BadBlockMgr();
  LM_Phapi::AlignedBufFree(mgr);
}

BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                         uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                         uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_avail_start(die_avail_start),
      m_die_data_start(die_data_start),
      m_whole_avail_size(whole_avail_size),
      m_die_avail_end(die_avail_end),
      m_die_data_end(die_data_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(page_size),
      m_main_size(page_size),
      m_spare_size(spare_size),
      m_full_page_size(page_size + spare_size),
      m_mainarea_sz_bytes(page_size * data_width / 8),
      m_spare_sz_bytes(spare_size * data_width / 8),
      m_page_bytes(data_width / 8u * (page_size + spare_size)),
      m_page_sz_bytes(data_width / 8u * (page_size + spare_size)),
      m_dev_word_size(data_width / 8u),
      m_data_width(data_width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(0),
      m_flashapi_p(api),
      m_bad_blk_listed{0, 0, 0, 0},
      m_bad_blk_found{0, 0, 0, 0},
      m_bbmark_offset(bbmark_offset),
      m_post_info_cnt(0),
      m_bad_blk_list{nullptr, nullptr, nullptr, nullptr},
      m_bad_blk_capacity(0),
      m_bad_blk_sorted{true, true, true, true},
      m_identity(&kIdentity) {}

BadBlockMgr::~BadBlockMgr() {
  dbgwrite("BadBlockMgr: dtor\n");
  ReleaseLists();
}

void BadBlockMgr::ReleaseLists() {
  for (auto& list : m_bad_blk_list) {
    delete[] list;
    list = nullptr;
  }
}

// ---- Pages ----

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare ? m_page_size + m_spare_size : m_page_size;
}

uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t blk, uint32_t page) { return NumWordsProgPerPageGet(blk, page); }

int BadBlockMgr::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  mode = DATA_MODE_SHARED;
  const uint64_t page_bytes = m_page_sz_bytes;
  const uint64_t off = (uint64_t(blk) * m_pages_per_blk + page) * page_bytes;
  const uint64_t image_bytes = uint64_t(m_img_blocks) * m_pages_per_blk * page_bytes;
  if (off >= image_bytes || (blk > NumBlocksProgGet() && blk > NumBlocksReadGet()) || page > m_pages_per_blk)
    RaiseError(kErrRange, kLinePageImage, kFile, nullptr);

  // The page must lie wholly inside the host's window [buf_p, buf_end_p].
  const uintptr_t first = reinterpret_cast<uintptr_t>(info.buf_p);
  const uintptr_t last = reinterpret_cast<uintptr_t>(info.buf_end_p);
  const uint64_t window = info.buf_p != nullptr && last >= first ? uint64_t(last - first) + 1 : 0;
  if (off < info.buf_offset || off - info.buf_offset + page_bytes > window)
    RaiseError(kErrRange, kLinePageWindow, kFile, nullptr);
  uint8_t* p = info.buf_p + static_cast<size_t>(off - info.buf_offset);
  for (unsigned d = 0; d < kSockets; ++d) data[d] = p;
  return 0;
}

int BadBlockMgr::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
  DATA_MODE_E mode;
  uint8_t* data[kSockets];
  int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  dst = data[0];
  return result;
}

// Shared mechanism of the skip-style schemes.
#include "bbm/skip/SkipFamily.h"

#include <cinttypes>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineNotInit = 120;
constexpr uint32_t kPageField = 2048;  // 0x800 in the report address's page field
constexpr uint32_t kBlockShift = 12;
constexpr uint32_t kLargePageSpare = 64;
}  // namespace

namespace skipfam {

void Raise(FlashProgAPI* api, uint32_t code, uint16_t line, const char* file, const char* msg) {
  if (api == nullptr) api = LM_Phapi::RegisteredAPI();
  if (api != nullptr) api->ExceptionThrow(code, line, file, msg);
  ExcErrorMsg(code, line, file, msg);
}

uint32_t MandatoryParam(FlashProgAPI* api, const char* name, uint16_t line, const char* file) {
  uint32_t value = 0;
  if (api == nullptr || !api->ParamGet(name, &value)) {
    char msg[160] = "";
    BadBlockMgr::TextAppend(msg, sizeof msg, "Missed Special Feature '%s'", name);
    Raise(api, kErrParam, line, file, msg);
  }
  return value;
}

uint32_t OptionalParam(FlashProgAPI* api, const char* name, uint32_t fallback) {
  uint32_t value = fallback;
  if (api == nullptr || !api->ParamGet(name, &value)) return fallback;
  return value;
}

void* HostAlloc(FlashProgAPI* api, uint32_t bytes, const char* what, uint16_t line, const char* file) {
  void* block = api != nullptr ? api->MemAlloc(bytes) : nullptr;
  if (block == nullptr) {
    char msg[160] = "";
    BadBlockMgr::TextAppend(msg, sizeof msg, "No enough memory for %s (%" PRIu32 " bytes)", what, bytes);
    Raise(api, kErrParam, line, file, msg);
  }
  return block;
}

void RequireLargePageSpare(FlashProgAPI* api, uint32_t spare_words, uint16_t line, const char* file) {
  if (spare_words != kLargePageSpare)
    Raise(api, kErrParam, line, file, "Only Large page devices supportted by this BBM now");
}

}  // namespace skipfam

BBMgr_SkipFamily::BBMgr_SkipFamily(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                   uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size, FlashProgAPI* api,
                                   uint8_t data_width, uint32_t die_avail_start, uint32_t die_data_start,
                                   uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
                                   uint32_t bbmark_offset, const char* scheme_file)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                  die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset),
      m_scheme_file(scheme_file) {}

int BBMgr_SkipFamily::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  BlockNumTranslate(log, phys, 0);
  return 0;
}

uint32_t BBMgr_SkipFamily::NumBlocksProgGet() {
  const uint32_t usable = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < usable ? m_img_blocks : usable;
}

uint32_t BBMgr_SkipFamily::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_SkipFamily::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) {
  SkipAll(log, start, phys, kLineSkipBeyond);
}

void BBMgr_SkipFamily::SkipAll(uint32_t log, uint32_t lo, uint32_t* phys, uint16_t line) const {
  for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
  for (unsigned d = 0; d < kSockets; ++d) {
    phys[d] = SkipFrom(d, log, lo);
    if (phys[d] >= m_dev_blocks) RaiseError(kErrRange, line, m_scheme_file, nullptr);
  }
}

int BBMgr_SkipFamily::ReportBadBlockOutsideArea(uint16_t socket_mask, uint32_t blk, uint32_t start, uint32_t size,
                                                const char* who) {
  if (!m_initialized) RaiseError(kErrAssert, kLineNotInit, m_scheme_file, "not intialized");
  int stop = 0;
  const bool in_area = blk >= start && blk - start < size;
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint16_t bit = static_cast<uint16_t>(1u << d);
    if ((socket_mask & bit) == 0) continue;
    if (!in_area) {
      BadBlockMgr::ReportBadBlock(bit, blk);
      continue;
    }
    dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n", who,
              static_cast<int>(blk), static_cast<int>(start), static_cast<int>(start + size - 1));
    if (m_flashapi_p != nullptr && m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(bit),
                                                               (blk << kBlockShift) + kPageField, 0) == 0)
      stop = 1;
  }
  return stop;
}

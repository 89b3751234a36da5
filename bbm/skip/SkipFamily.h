// Shared mechanism of the skip-style schemes: the base class of the schemes that derive
// from BadBlockMgr and carry the skip translation, and the host helpers every scheme of the family uses.
//
//   BBMgr_SkipFamily      the skip walk on every socket from a start block (error 40 on any socket, active or
//                         not, as BBMgr_Skip's), min(I, N - B) blocks, the required-good-area report of 88 / 94
//   skipfam::Raise        553 & co. through the host (the registered one when the scheme has none)
//   skipfam::MandatoryParam  a parameter the host must have: 553 "Missed Special Feature '<name>'"
//   skipfam::HostAlloc    MemAlloc checked: 553 "No enough memory for <what>"
//   skipfam::HostFree     MemFree and clear
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace skipfam {

constexpr uint32_t kErrParam = BadBlockMgr::kErrParam;

[[noreturn]] void Raise(FlashProgAPI* api, uint32_t code, uint16_t line, const char* file, const char* msg);
// The host's value of a mandatory parameter; missing: 553 "Missed Special Feature '<name>'" at line, file.
uint32_t MandatoryParam(FlashProgAPI* api, const char* name, uint16_t line, const char* file);
// The host's value of an optional parameter; missing: fallback.
uint32_t OptionalParam(FlashProgAPI* api, const char* name, uint32_t fallback);
// bytes from the host; refused: 553 "No enough memory for <what>" at line, file (never returns null).
void* HostAlloc(FlashProgAPI* api, uint32_t bytes, const char* what, uint16_t line, const char* file);
template <class T>
T* HostAllocOf(FlashProgAPI* api, uint32_t count, const char* what, uint16_t line, const char* file) {
  return static_cast<T*>(HostAlloc(api, count * static_cast<uint32_t>(sizeof(T)), what, line, file));
}
// MemFree when held; clears the pointer.
template <class T>
void HostFree(FlashProgAPI* api, T*& block) {
  if (block != nullptr && api != nullptr) api->MemFree(block);
  block = nullptr;
}
// The spare area must be 64 data words: else 553 "Only Large page devices supportted by this BBM now".
void RequireLargePageSpare(FlashProgAPI* api, uint32_t spare_words, uint16_t line, const char* file);

}  // namespace skipfam

class BBMgr_SkipFamily : public BadBlockMgr {
 public:
  static constexpr uint16_t kLineSkipBeyond = 209;

  // The 14 BadBlockMgr arguments, then the scheme's file name for its errors.
  BBMgr_SkipFamily(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                   uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                   uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                   uint32_t whole_avail_size, uint32_t bbmark_offset, const char* scheme_file);

  // The skip translation from start 0 (through the virtual three-argument form).
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;  // min(I, N - B), unsigned
  uint32_t NumBlocksReadGet() override;  // the object's NumBlocksProgGet

  // The skip translation from a start block: bad blocks below start are not counted; a result at or beyond the
  // device end raises 40 (no message) on any socket, active or not.
  virtual void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start);

  const char* SchemeFile() const { return m_scheme_file; }

 protected:
  // phys[d] = the walk of log with bad blocks counted from lo on, for every socket; 40 at line when one reaches
  // the device end.
  void SkipAll(uint32_t log, uint32_t lo, uint32_t* phys, uint16_t line) const;

  // ReportBadBlock of the required-good-area schemes: a DUT whose block lies in [start, start + size) is traced
  // ("<who>::ReportBadBlock() ERROR: ..."), reported with DutFailReport(READ, 1 << d, block * 4096 + 2048, 0) and
  // not listed; the other DUTs of the mask get the base ReportBadBlock. 1 when a report was answered with stop.
  int ReportBadBlockOutsideArea(uint16_t socket_mask, uint32_t blk, uint32_t start, uint32_t size, const char* who);

  const char* m_scheme_file;
};

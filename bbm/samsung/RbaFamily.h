// The reserved-area family's base: a scheme derives from RbaFamily (through SchemeOf), gives its RbaLayout record
// as kLayout and keeps only what is its own (its pages, its parameters). Initialize runs the steps in the one order
// every scheme of the family keeps:
//   the partition records, the reserve, BadBlockMgr::Initialize, the scheme's own buffers, the control buffers,
//   the areas (with the OS and EPIA parameters of the layout), the scheme's own parameters, the layout checks,
//   the selection.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/samsung/RbaControl.h"

class RbaFamily : public BadBlockMgr {
 public:
  using Layout = RbaLayout;

  template <class... Args>
  explicit RbaFamily(Args... args)
      : BadBlockMgr(args...),
        m_control(*this, m_flashapi_p,
                  {m_dev_blocks, m_img_blocks, m_pages_per_blk, m_page_size, m_spare_size, m_dev_word_size}, m_layout) {
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_control.Translate(log, phys);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_control.ProgBlocks(); }
  uint32_t NumBlocksReadGet() override { return m_control.ReadBlocks(); }
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t) override { return m_control.ProgWords(blk, m_prog_spare); }
  uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
  }
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate();
  }

  // The special blocks, the replacements and every socket's control buffers; true when the host said stop.
  virtual bool PCBBufferGenerate() { return m_control.Generate(); }

 protected:
  // Initialize, after the base's, before the control buffers.
  virtual void TakeOwnBuffers() {}
  // Initialize, once the areas are read, before their checks.
  virtual void ReadOwnParams() {}

  const RbaLayout* m_layout = nullptr;
  RbaControl m_control;
};

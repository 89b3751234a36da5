// Scheme 33 "Samsung GBBM2": the image from the UBA start on, bad blocks replaced inside the reserved area, and
// per socket the control blocks UPCB#1, UPCB#2 and the LPCB (bbm/samsung/Gbbm2Control.h), selected for the host.
//
// Control pages: on 512-word pages the header and map buffers themselves (UPCB#1 pages 0-1 header, 4 and up the
// unlocked map; the LPCB the same with the locked ones and the image on pages 2-3; UPCB#2 blank); on 1024-word
// pages four-sector pages (page 0 the header twice, page 1 the map twice and two empty map sectors). Pages of
// 2048 words have no control-page layout here: the first control page asked for is 552 "Under development.".
#include <cstdint>

#include "bbm/Scheme.h"
#include "bbm/samsung/Gbbm2Control.h"
#include "platform/Kernel.h"

class BBMgr_GBBM2 : public SchemeOf<BBMgr_GBBM2, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{33, "Samsung GBBM2", "bbm/samsung/BBMgr_GBBM2.cpp"};

  template <class... Args>
  explicit BBMgr_GBBM2(Args... args)
      : SchemeOf(args...),
        m_control(*this, m_flashapi_p,
                  {m_dev_blocks, m_img_blocks, m_pages_per_blk, m_page_size, m_spare_size, m_dev_word_size}) {}

  void Initialize() override {
    m_blk_bad_max = m_control.ReadReserve();
    BadBlockMgr::Initialize();
    m_control.ReadAreas();
    m_control.CheckAreas();
    m_control.SelectControlBlocks(NumBlocksReadGet());
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_control.Translate(log, phys, m_bad_blk_list);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_control.DataBlocks() + Gbbm2Control::kSpecials; }
  uint32_t NumBlocksReadGet() override { return m_control.DataBlocks(); }
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t) override { return m_control.ProgWords(blk, m_prog_spare); }
  uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (m_control.CommonPage(blk, page, mode, data, info)) return 0;
    const uint32_t s = blk - m_control.DataBlocks();
    if (m_page_size == 2048) Raise(552, kLineLargePage, "Under development.");
    m_control.RequireFourSectorPage();
    mode = DATA_MODE_PER_SOCKET;
    if (page >= 2 || s == Gbbm2Control::kUpcb2) {
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
      return 0;
    }
    const bool lpcb = s == Gbbm2Control::kLpcb;
    const uint8_t* image = lpcb && page == 0 ? m_control.ImagePage(blk, 0, info) : nullptr;
    for (unsigned d = 0; d < kSockets; ++d) {
      if (page == 0)
        data[d] = m_control.HeaderPage(d, lpcb ? rba::kKindLockpchd : rba::kKindUlockpch, image);
      else
        data[d] = m_control.MapPage(d, lpcb ? rba::kKindLockedMap : rba::kKindUnlockedMap);
    }
    return 0;
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate();
  }

  virtual bool PCBBufferGenerate() { return m_control.Generate(m_bad_blk_list, false); }

 private:
  static constexpr uint16_t kLineLargePage = 557;

  Gbbm2Control m_control;
};

BB_SCHEME_REGISTER(BBMgr_GBBM2)

// The GBBM v2.2 layout for SMD images (the scheme of "GBBM v2.2 for SMD Image Format", which "AMAX GBBM v2.2"
// writes as well): the six special blocks of bbm/samsung/Gbbm22Control.h, partitions counted by "NumOfPartEntry",
// the EPIA sector, four-sector maps, the control sectors in the host work area.
//
// Special-block pages, per socket (sectors 0..3; every chunk the Gbbm22SpareChunk of its own sector):
//   blank blocks         0xFF, one buffer for all sockets
//   first UPCB  page 0   ULOCKPCH (naming the second UPCB) twice, EPIA twice
//   second UPCB page 0   ULOCKPCH (naming the first UPCB) twice, EPIA twice
//   both UPCBs  page 1   unlocked map sectors 0, 0, 1, 1
//   first LPCB  page 0   LOCKPCHD (naming the second LPCB) twice, XSRPARTI twice
//   first LPCB  page 1   locked map sectors 0, 0, 1, 1
//   pages 2 and up, and the second LPCB: 0xFF (map sectors 2 and 3 belong to lists the map check refuses)
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/samsung/Gbbm22Control.h"

class Gbbm22Smd : public BadBlockMgr {
 public:
  static constexpr uint16_t kLinePartCount = 210;
  static constexpr uint16_t kLinePartCountRange = 212;
  static constexpr uint16_t kLinePartition = 216;
  static constexpr uint16_t kLineEpiaId = 320;
  static constexpr uint16_t kLineEpiaSize = 321;
  static constexpr uint16_t kLinePageDev = 560;
  static constexpr uint16_t kLinePageDefined = 566;
  static constexpr uint32_t kMapLimit = 2 * rba::kMapSectorEntries;

  template <class... Args>
  explicit Gbbm22Smd(Args... args)
      : BadBlockMgr(args...),
        m_control(*this, m_flashapi_p,
                  {m_dev_blocks, m_img_blocks, m_pages_per_blk, m_page_size, m_spare_size, m_dev_word_size}) {}

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_control.Translate(log, phys, m_bad_blk_list);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_control.DataBlocks() + Gbbm22Control::kSpecials; }
  uint32_t NumBlocksReadGet() override { return m_control.DataBlocks(); }
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t) override { return m_control.ProgWords(blk, m_prog_spare); }
  uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
  }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate();
  }

  // The special blocks, the replacements and every socket's control sectors; true when the host said stop.
  virtual bool PCBBufferGenerate();

 protected:
  Gbbm22Control m_control;

 private:
  void InitializePartInfo();
  void ReadEpia();
};

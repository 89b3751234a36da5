// The flash-file-system family's replacement layouts (schemes 11, 76 and its FlashFX Pro 3.0 kin, 206/208, 174, the
// Monahans ones, 214): the image on the blocks of its own numbers below a reserved area at the device top, each
// socket's replacements rebuilt from its bad-block list at every power-up, and per socket map or table pages handed
// out in place of the image's.
//
// The scheme's FsLayout gives the reserved area's size and the lines of its checks; FsFamily keeps which sockets
// are mapped (their replacements and pages complete: cleared at new devices and as each scan begins, before the
// base's list checks), calls the scheme's MapSockets once the base has accepted the lists, translates a listed
// block to its replacement on a mapped socket only, and hands out each mapped socket's own page for the scheme's
// map pages (none to an unmapped socket).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

struct FsLayout {
  // The reserved area: the top `reserve_per_1024` / 1024 of the device blocks (0: "BB: max allowed" blocks).
  uint32_t reserve_per_1024 = 0;
  // The reserve checks (CheckReserve), with the user blocks from block 0: the image within the device, a user area
  // at all, the reserve within the device, the user area below the reserve. A line of 0: not checked.
  uint16_t line_image_blocks = 0;
  uint16_t line_uba_beyond = 0;
  uint16_t line_rba_beyond = 0;
  uint16_t line_uba_in_rba = 0;
  // The assert line of a map-page copy asked for beyond the layout's copies (layouts with numbered copies).
  uint16_t line_copy_index = 0;

  static constexpr FsLayout Reserve(uint32_t per_1024) {
    FsLayout l;
    l.reserve_per_1024 = per_1024;
    return l;
  }
  constexpr FsLayout ReserveChecks(uint16_t image, uint16_t uba, uint16_t rba, uint16_t uba_in_rba) const {
    FsLayout l = *this;
    l.line_image_blocks = image;
    l.line_uba_beyond = uba;
    l.line_rba_beyond = rba;
    l.line_uba_in_rba = uba_in_rba;
    return l;
  }
  constexpr FsLayout CopyIndexAt(uint16_t line) const {
    FsLayout l = *this;
    l.line_copy_index = line;
    return l;
  }
};

class FsFamily : public BadBlockMgr {
 public:
  using Layout = FsLayout;

  template <class... Args>
  explicit FsFamily(Args... args) : BadBlockMgr(args...) {}

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;

  bool Mapped(unsigned s) const { return m_mapped[s]; }

 protected:
  // Every socket's replacements and pages from its list, once the base has accepted the lists; true when a report
  // was answered with stop.
  virtual bool MapSockets() { return false; }
  // The pages that carry each socket's own page in place of the image's, and a mapped socket's page for one of
  // them, built over the image's page.
  virtual bool IsMapPage(uint32_t blk, uint32_t page) const { return false; }
  virtual uint8_t* MapPage(unsigned s, uint32_t blk, uint32_t page, const uint8_t* image) { return nullptr; }

  // The reserved area's size by the layout.
  uint32_t LayoutReserve() const;
  // The layout's reserve checks of a reserve of rba_blocks from rba_start.
  void CheckReserve(uint32_t rba_start, uint32_t rba_blocks) const;
  // phys[s] = p, or for a listed p its entry's replacement (info) on a mapped socket; kNoBlock on an unmapped
  // socket, and for a listed p at or above none_from.
  void TranslateListed(uint32_t p, uint32_t* phys, uint32_t none_from = kNoBlock) const;
  void ClearMapped() {
    for (bool& mapped : m_mapped) mapped = false;
  }

  const FsLayout* m_layout = nullptr;
  bool m_mapped[kSockets] = {};
};

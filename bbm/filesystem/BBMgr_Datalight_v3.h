// Scheme 76 "Datalight FlashFX Pro 3.0" (class BBMgrDatalight_v3), the base of the FlashFX Pro 4.1 schemes.
//
// The top R = dev_blocks * 24 / 1024 blocks are the reserved area. Logical blocks below e = img_blocks - R go to
// the blocks of their own number, a block bad on a socket to a replacement from that socket's reserved area (the
// free reserved blocks from the device top down). Logical e and e + 1 are the two BBM blocks: page 0 carries a copy
// of the FfxBbmPage (bbm/filesystem/FfxBbmPage.h), pages 1.. 0xFF; they lie on the highest pair of adjacent free
// reserved blocks of each socket.
//
// A socket that is inactive, reported (its list too long for the reserve or the map) or has no free pair gets no
// map: no BBM page, its listed blocks and the BBM blocks unmapped (0xFFFFFFFF).
#pragma once
#include <cstdint>

#include "bbm/MarkTable.h"
#include "bbm/Scheme.h"
#include "bbm/filesystem/FfxBbmPage.h"
#include "bbm/filesystem/FsFamily.h"

class BBMgrDatalight_v3 : public SchemeOf<BBMgrDatalight_v3, FsFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{76, "Datalight FlashFX Pro 3.0", "bbm/filesystem/BBMgr_Datalight_v3.cpp",
                                            "BBMgrDatalight_v3"};

  // Lines the host receives.
  static constexpr uint16_t kLineImageBlocks = 161;
  static constexpr uint16_t kLineUbaBeyond = 166;
  static constexpr uint16_t kLineRbaBeyond = 171;
  static constexpr uint16_t kLineUbaInRba = 176;
  static constexpr uint16_t kLineImageTooSmall = 181;
  static constexpr uint16_t kLineMapTooSmall = 186;
  static constexpr uint16_t kLineSpecialMark = 214;
  static constexpr uint16_t kLineMapMalloc = 262;
  static constexpr uint16_t kLineTooManyBlocks = 371;
  static constexpr uint16_t kLineCopyIndex = 468;

  // A layout on this one takes it with its own copy-index line.
  static constexpr FsLayout kLayout = FsLayout::Reserve(24)
                                          .ReserveChecks(kLineImageBlocks, kLineUbaBeyond, kLineRbaBeyond, kLineUbaInRba)
                                          .CopyIndexAt(kLineCopyIndex);
  // A 16-bit device's factory marks: the low bytes of spare words 0 and 2.
  static constexpr MarkTableLayout kMarks = [] {
    MarkTableLayout l = MarkTableLayout::Entries(9)
                            .EndAt(6, 6)
                            .Marks(MarkTableLayout::kByte, {0, 2})
                            .Marks(MarkTableLayout::kWord, {0, 2})
                            .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_LOW)
                            .Lines(kLineSpecialMark, 0, kLineSpecialMark);
    l.what = "the special bad-block mark table";
    return l;
  }();

  template <class... Args>
  explicit BBMgrDatalight_v3(Args... args) : SchemeOf(args...), m_last_block(m_dev_blocks - 1) {}
  ~BBMgrDatalight_v3() override;

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_bbm_logical_block + 2; }
  uint32_t NumBlocksReadGet() override { return m_bbm_logical_block; }
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;
  uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewImageDataNotify() override {}
  bool HasSpecialBBmark() override { return m_dev_word_size == 2; }
  uint16_t* GetSpecialBBmark() override { return m_marks.Table(); }

  // Every socket's reserve map, replacements and page copies; true when a report was answered with stop.
  virtual bool BMPBufferGenerate();
  // One socket's map and replacements into map (FfxReserveMap::Entries entries); the upper BBM block, kNoBlock when
  // the reserved area has no free pair (nothing marked, nothing replaced).
  virtual uint32_t BlockMapGenerate(unsigned s, uint32_t* map, bool from_top);

  void InsertParityBit(uint16_t& v, int odd, int bit) const { ffx::InsertParityBit(*this, v, odd, bit); }
  void InsertParityBit(uint32_t& v, int odd, int bit) const { ffx::InsertParityBit(*this, v, odd, bit); }
  static uint32_t DclEccGenerate(const uint8_t* data, uint32_t n);

 protected:
  // What a layout derived from this one changes in Initialize: the reserved area's size (read before the base
  // Initialize), whether it also becomes the list limit m_blk_bad_max, and the "Max user data size" line.
  virtual uint32_t ReserveBlocks() const;
  virtual bool ReserveIsListLimit() const { return true; }
  virtual bool PostsUserDataSize() const { return true; }
  // What a layout adds to each BBM page copy it builds.
  virtual void FinishCopy(uint8_t* page) {}

  bool MapSockets() override { return BMPBufferGenerate(); }

  // The header fields of this layout.
  FfxBbmFields Fields() const;

  uint32_t m_rba_start = 0;
  uint32_t m_rba_blocks = 0;
  uint32_t m_uba_start = 0;
  uint32_t m_bbm_logical_block = 0;
  uint32_t m_page_buf_bytes = 0;
  uint8_t* m_ffx_page[kSockets][2] = {};
  uint8_t* m_ff_page = nullptr;
  MarkTable m_marks;
  uint32_t m_last_block;
  uint32_t m_bbm_block[kSockets] = {};
};

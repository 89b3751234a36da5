// Scheme 206 "Datalight FlashFX Pro 3.3" (class BBMgrDatalight_v33), the base of the BCM5892 scheme 208.
//
// Every logical block goes to the block of its own number; a block bad on a socket to a replacement counted down
// from the top of that socket's device. The top R blocks ("BB: max allowed", default dev_blocks * 24 / 1024) are
// the reserved area: the image's blocks there are not programmed except logical img_blocks - 2, which carries the
// socket's Dbbm5Header (bbm/filesystem/Dbbm5Header.h) in its first pages and goes to the socket's header block,
// the second-highest good block; the highest good block is named in the header and kept free.
//
// The replacements run down as far as the header's map reaches: the reserved area and the two blocks below it.
// Those two take a replacement only where the image leaves them empty; the block's own (empty) data is then not
// programmed there. A socket whose header blocks or replacements do not fit is reported and gets nothing: no
// header, its listed blocks and the header block unmapped (0xFFFFFFFF).
#pragma once
#include <cstdint>

#include "bbm/Scheme.h"
#include "bbm/TablePlacement.h"
#include "bbm/filesystem/Dbbm5Header.h"
#include "bbm/filesystem/FsFamily.h"

class BBMgrDatalight_v33 : public SchemeOf<BBMgrDatalight_v33, FsFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{206, "Datalight FlashFX Pro 3.3", "bbm/filesystem/BBMgr_Datalight_v33.cpp",
                                            "BBMgrDatalight_v33"};

  static constexpr const char* kMaxAllowed = "BB: max allowed";
  static constexpr const char* kSerialNumber = "Serial Number";

  // Lines the host receives.
  static constexpr uint16_t kLineMemory = 172;
  static constexpr uint16_t kLineImageBlocks = 121;
  static constexpr uint16_t kLineReserveTooSmall = 126;
  static constexpr uint16_t kLineHeaderTooLarge = 131;
  static constexpr uint16_t kLineImageBuf = 214;

  // The reserve's default; "BB: max allowed" below the device size takes its place.
  static constexpr FsLayout kLayout = FsLayout::Reserve(24);
  // The two highest good blocks of the reserved area (In at MapSockets): the spare header block, kept free, then
  // the header block; the header's signature at byte 0.
  static constexpr TablePlacement kHeaderBlocks = [] {
    TablePlacement p;
    p.direction = TablePlacement::kTopDown;
    p.copies = 2;
    p.main = {dbbm5::kSignature, sizeof dbbm5::kSignature};
    return p;
  }();

  template <class... Args>
  explicit BBMgrDatalight_v33(Args... args) : SchemeOf(args...) {
    for (unsigned s = 0; s < kSockets; ++s) {
      m_HeaderPhyBlock[s] = m_dev_blocks - 2;
      m_HeaderPhyBlockNext[s] = m_dev_blocks - 1;
    }
  }
  ~BBMgrDatalight_v33() override;

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void NewImageDataNotify() override {}

  // The four headers from the header blocks and replacements; always false.
  virtual bool BMPBufferGenerate();

  uint32_t HeaderBytes() const { return m_header_bytes; }

 protected:
  // Every socket's header blocks and replacements, then the headers; none on a stop answer.
  bool MapSockets() override;

  // The header pages of the header block: 0 .. m_header_bytes / main bytes, the socket's header over the image's
  // spare area.
  bool IsMapPage(uint32_t blk, uint32_t page) const override {
    return blk == m_img_blocks - 2 && page <= m_header_bytes / m_mainarea_sz_bytes;
  }
  uint8_t* MapPage(unsigned s, uint32_t blk, uint32_t page, const uint8_t* image) override;

  uint32_t m_header_bytes = 0;
  uint8_t* m_header_buf[kSockets] = {};
  uint8_t* m_header_page[kSockets] = {};
  uint32_t m_ReservedAreaBlocks = 0;
  uint32_t m_serial_number = 0;
  uint32_t m_HeaderPhyBlock[kSockets];
  uint32_t m_HeaderPhyBlockNext[kSockets];

 private:
  // One socket's header blocks and replacements; false when the socket was reported (stop set by a stop answer).
  bool PlaceSocket(unsigned s, bool* stop);
  dbbm5::Fields FieldsOf(unsigned s) const;
  // Whether image block blk would be programmed onto its own block with data in it (read through page).
  bool DataOnItsOwnBlock(uint32_t blk, uint8_t* page) const;

  uint32_t m_reserve = 0;  // R
};

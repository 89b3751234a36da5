// The EFS layouts: an image of a boot/code region and a file-system region. Image blocks 0 .. Boot - 1 go to the
// good device blocks from 0, image blocks Image .. NumBlocksProgGet - 1 to the good device blocks from Device, so
// the file system begins at a fixed device block; the device blocks between the boot data and Device are padding
// that absorbs the boot region's bad blocks. The image blocks Boot .. Image - 1 (the gap) are not programmed.
// The schemes differ in the check of each socket's bad blocks and in what the gap maps to (EfsLayout).
#pragma once
#include <cstdint>

#include "bbm/partition/BBMgr_Qualcomm.h"

struct EfsLayout {
  // The per-socket check before mapping.
  enum Check : uint8_t {
    kStartAndPadding,  // Device listed bad fails the socket; else bad blocks at or below Device against Padding
    kAllAgainstPadding,  // every listed bad block of the socket against Padding
    kPaddingOnly,      // bad blocks at or below Device (Device included) against Padding
  };
  // The gap: unmapped, or the boot walk goes on while it stays below Device (then unmapped and taken out of
  // the erase selection).
  enum Gap : uint8_t { kGapUnmapped, kGapWalksOn };

  // The scheme whose record this is: the errors of Initialize carry its file (a scheme that only changes the
  // check keeps that scheme's record and so its messages).
  const SchemeIdentity* scheme;
  Check check;
  Gap gap;

  constexpr EfsLayout WithCheck(Check c) const { return EfsLayout{scheme, c, gap}; }
};

class EfsCore : public BBMgr_Qualcomm {
 public:
  using Layout = EfsLayout;
  static constexpr uint32_t kDefaultStart = 1023;
  static constexpr uint32_t kDefaultBoot = 900;
  // The lines of the errors at Initialize.
  static constexpr uint16_t kLineImageAboveDevice = 96;
  static constexpr uint16_t kLineBootAboveDevice = 99;
  static constexpr uint16_t kLineBootAboveImage = 102;
  static constexpr uint16_t kLineRunPastDevice = 106;
  static constexpr uint16_t kLineDeviceBeyond = 109;
  static constexpr uint16_t kLineBlockMap = 112;

  using BBMgr_Qualcomm::BBMgr_Qualcomm;
  ~EfsCore() override { m_block_map.Release(); }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_block_map.Translate(log, phys);
    return 0;
  }
  // The base list checks, the layout's check of every socket still in, then the maps. True when the host asked
  // to stop.
  bool BadBlocksReadNotify() override;

  uint32_t DeviceStart() const { return m_efs_device_start; }
  uint32_t ImageStart() const { return m_efs_image_start; }
  uint32_t BootSize() const { return m_efs_boot_size; }
  uint32_t Padding() const { return m_efs_padding; }
  const BlockMap& Map() const { return m_block_map; }

 protected:
  const EfsLayout* m_layout = nullptr;

 private:
  // The socket's message when its check fails; empty when it passes.
  void CheckSocket(unsigned d, char* msg, size_t size) const;
  // The socket's map; true when its file-system region passes the device end (the map stops there).
  bool MapSocket(unsigned d);

  uint32_t m_efs_image_start = kDefaultStart;
  uint32_t m_efs_device_start = kDefaultStart;
  uint32_t m_efs_padding = 0;
  uint32_t m_efs_boot_size = kDefaultBoot;
  BlockMap m_block_map;
};

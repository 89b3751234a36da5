// Scheme 142 "FlashFX Pro 3.0 with MarvelECC": the FlashFX Pro 3.0 layout with its reserve map filled by the pair
// walk (bbm/filesystem/FfxPairWalk.h) and the Marvell 6-byte code of every 512-byte sector of the BBM page in its
// spare area: spare bytes 40 + 6k .. 45 + 6k for sector k (bytes exchanged in pairs on a 16-bit device), the rest
// 0xFF.
#include <cinttypes>

#include "bbm/filesystem/FfxPairWalk.h"
#include "codec/FlashFsEcc.h"

class BBMgrDatalight_v3MVECC : public SchemeOf<BBMgrDatalight_v3MVECC, FfxPairWalkLayout> {
 public:
  static constexpr SchemeIdentity kIdentity{142, "FlashFX Pro 3.0 with MarvelECC",
                                            "bbm/filesystem/BBMgr_Datalight_v3_MVECC.cpp", "BBMgrDatalight_v3MVECC"};
  static constexpr uint16_t kLineSpareTooSmall = 45;
  static constexpr uint32_t kCodeStart = 40;  // spare byte of sector 0's code
  static constexpr uint32_t kCodeBytes = 6;
  static constexpr uint32_t kSector = 512;

  using SchemeOf::SchemeOf;

  void Initialize() override {
    BBMgrDatalight_v3::Initialize();
    const uint32_t need = kCodeStart + kCodeBytes * (m_mainarea_sz_bytes / kSector);
    if (m_spare_sz_bytes < need)
      RaiseF(kErrParam, kLineSpareTooSmall,
             "Spare area of %" PRIu32 " bytes too small for the sector codes (%" PRIu32 " bytes needed)",
             m_spare_sz_bytes, need);
  }

  void ECC_Monahans_6BYTE(const uint8_t* src, uint8_t* out, uint8_t type) const {
    codec::ECC_Monahans_6BYTE(src, out, type);
  }

 protected:
  void FinishCopy(uint8_t* page) override {
    const bool word16 = m_dev_word_size == 2;
    for (uint32_t k = 0; (k + 1) * kSector <= m_mainarea_sz_bytes; ++k) {
      uint8_t code[kCodeBytes];
      ECC_Monahans_6BYTE(page + k * kSector, code, static_cast<uint8_t>(m_dev_word_size));
      uint8_t* at = page + m_mainarea_sz_bytes + kCodeStart + kCodeBytes * k;
      for (uint32_t i = 0; i < kCodeBytes; ++i) at[word16 ? i ^ 1u : i] = code[i];
    }
  }
};

BB_SCHEME_REGISTER(BBMgrDatalight_v3MVECC)

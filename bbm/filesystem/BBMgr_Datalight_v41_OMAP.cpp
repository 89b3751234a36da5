// Scheme 212 "FlashFX Pro 4.1 with OMAP": the FlashFX Pro 3.0 layout (BBMgrDatalight_v3) whose BBM page has spare
// byte 3 cleared; the OMAP on-chip ECC is expected on logical blocks from "OMAP ECC Block Cnt" on (the algorithm
// then leaves the spare area out of its verify).
#include <cinttypes>

#include "bbm/filesystem/BBMgr_Datalight_v3.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgrDatalight_v41_OMAP : public SchemeOf<BBMgrDatalight_v41_OMAP, BBMgrDatalight_v3> {
 public:
  static constexpr SchemeIdentity kIdentity{212, "FlashFX Pro 4.1 with OMAP",
                                            "bbm/filesystem/BBMgr_Datalight_v41_OMAP.cpp", SchemeIdentity::kNoTrace};
  static constexpr uint16_t kLineCopyIndex = 202;
  static constexpr FsLayout kLayout = BBMgrDatalight_v3::kLayout.CopyIndexAt(kLineCopyIndex);
  static constexpr uint32_t kClearedByte = 3;  // spare byte of the BBM page set to 0x00
  static constexpr uint8_t kAllSockets = 0x0F;

  static constexpr ParamRecord kBlockCnt{"OMAP ECC Block Cnt", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 4};
  static constexpr ParamRecord kEccFrom{"ECC store from", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 2};

  template <class... Args>
  explicit BBMgrDatalight_v41_OMAP(Args... args) : SchemeOf(args...) {
    dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
  }
  ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

  void Initialize() override {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    m_omap_ecc_blocks = ParamValue(kBlockCnt);
    m_ecc_offset = 2;
    const int64_t most = int64_t(m_spare_sz_bytes) - 3 * int64_t(m_mainarea_sz_bytes / 512);
    const uint32_t from = ParamValue(kEccFrom);
    if (int64_t(from) < most) {
      m_ecc_offset = from;
    } else if (m_flashapi_p != nullptr) {
      char line[128] = "";
      TextAppend(line, sizeof line, "WARNNING! The value %" PRId32 " of [ECC store from] is invalid, max #%" PRId32
                 " allowed\n", static_cast<int32_t>(from), static_cast<int32_t>(most - 1));
      m_flashapi_p->EvtLogPost(line);
    }
    if (m_flashapi_p != nullptr) {
      char line[96] = "";
      TextAppend(line, sizeof line, "OMAP ECC result store from #%" PRIu32 " byte of spare area, 0 based.\n",
                 m_ecc_offset);
      m_flashapi_p->EvtLogPost(line);
    }
  }

  int QueryExpOnChipECCState(int block) override {
    return static_cast<int32_t>(block) < static_cast<int32_t>(m_omap_ecc_blocks) ? 0 : kAllSockets;
  }

 protected:
  void FinishCopy(uint8_t* page) override {
    if (m_spare_sz_bytes <= kClearedByte) return;
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    page[m_mainarea_sz_bytes + kClearedByte] = 0x00;
    BBMgr_SwapEndian(page, 0, nullptr, 0);
  }

 private:
  uint32_t m_ecc_offset = 2;
  uint32_t m_omap_ecc_blocks = 4;
};

BB_SCHEME_REGISTER(BBMgrDatalight_v41_OMAP)

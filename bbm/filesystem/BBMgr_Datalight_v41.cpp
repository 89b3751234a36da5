// Scheme 210 "Datalight FlashFX Pro 4.1": the FlashFX Pro 3.0 layout (BBMgrDatalight_v3) whose BBM page carries, in
// its spare area, a block-status byte 0x0F and two copies of the 3-byte DclEccGenerate code of every 512-byte
// sector (the copies may overlap: the second is written last). "Hardware ECC" = 1 adds nothing.
//
// Code bytes of a sector with v = DclEccGenerate(sector, 512): v >> 14, v >> 6, v << 2 | 3 (low bytes).
#include <cinttypes>
#include <initializer_list>

#include "bbm/filesystem/BBMgr_Datalight_v3.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgrDatalight_v41 : public SchemeOf<BBMgrDatalight_v41, BBMgrDatalight_v3> {
 public:
  static constexpr SchemeIdentity kIdentity{210, "Datalight FlashFX Pro 4.1", "bbm/filesystem/BBMgr_Datalight_v41.cpp",
                                            SchemeIdentity::kNoTrace};
  static constexpr uint16_t kLineCopyIndex = 236;
  static constexpr FsLayout kLayout = BBMgrDatalight_v3::kLayout.CopyIndexAt(kLineCopyIndex);
  static constexpr uint16_t kLineOnMark = 118;
  static constexpr uint32_t kSector = 512;
  static constexpr uint32_t kCodeBytes = 3;
  static constexpr uint8_t kStatusByte = 0x0F;

  static constexpr ParamRecord kEcc1{"ECC1 store from", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 12};
  static constexpr ParamRecord kEcc2{"ECC2 store from", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 8};
  static constexpr const char* kStatusName = "Block Status Position";
  static constexpr ParamRecord kHwEcc{"Hardware ECC", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 0};

  template <class... Args>
  explicit BBMgrDatalight_v41(Args... args) : SchemeOf(args...) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
  }
  ~BBMgrDatalight_v41() override { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

  void Initialize() override {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    // An offset is taken when its three bytes fit the spare area; otherwise the default stays.
    const uint32_t last = m_spare_sz_bytes >= kCodeBytes ? m_spare_sz_bytes - kCodeBytes : 0;
    m_ecc1_offset = 12;
    m_ecc2_offset = 8;
    const uint32_t ecc1 = ParamValue(kEcc1), ecc2 = ParamValue(kEcc2);
    if (ecc1 <= last) m_ecc1_offset = ecc1;
    if (ecc2 <= last) m_ecc2_offset = ecc2;
    m_status_offset = ParamValue(ParamRecord{kStatusName, kParamOptional, 0, kRangeUnchecked, 0, nullptr,
                                             uint32_t(m_ecc2_offset) - 1});
    // Nothing of the BBM page may land on the factory mark bytes.
    RefuseOnMark(kEcc1.name, m_ecc1_offset, kCodeBytes);
    RefuseOnMark(kEcc2.name, m_ecc2_offset, kCodeBytes);
    RefuseOnMark(kStatusName, m_status_offset, 1);
    if (m_flashapi_p != nullptr) {
      char line[128] = "";
      TextAppend(line, sizeof line,
                 "Two copies of ECC result stored from #%" PRIu32 " and #%" PRIu32 " of spare area, 0 based.\n",
                 m_ecc1_offset, m_ecc2_offset);
      m_flashapi_p->EvtLogPost(line);
      if (m_status_offset < m_spare_sz_bytes) {
        line[0] = '\0';
        TextAppend(line, sizeof line,
                   "Block Status is stored at #%" PRIu32 "th byte of spare area, 0 based. will be updated\n",
                   m_status_offset);
        m_flashapi_p->EvtLogPost(line);
      }
    }
    m_hw_ecc = ParamValue(kHwEcc) == 1;
  }

 protected:
  // The status byte and the two code copies (none with "Hardware ECC").
  void FinishCopy(uint8_t* page) override {
    if (!m_hw_ecc) AddSpare(page);
  }

 private:
  void RefuseOnMark(const char* name, uint32_t offset, uint32_t bytes) const {
    if (offset < m_spare_sz_bytes && offset < m_dev_word_size)
      RaiseF(kErrParam, kLineOnMark, "\"%s\" = %" PRIu32 " puts %" PRIu32 " bytes on the bad-block mark", name,
             offset, bytes);
  }

  // The status byte and the two code copies into one built copy, in place.
  void AddSpare(uint8_t* page) {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (m_status_offset < m_spare_sz_bytes) spare[m_status_offset] = kStatusByte;
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    for (uint32_t k = 0; (k + 1) * kSector <= m_mainarea_sz_bytes; ++k) {
      const uint32_t v = DclEccGenerate(page + k * kSector, kSector);
      const uint8_t code[kCodeBytes] = {static_cast<uint8_t>(v >> 14), static_cast<uint8_t>(v >> 6),
                                        static_cast<uint8_t>(v << 2 | 3)};
      for (uint32_t offset : {m_ecc1_offset, m_ecc2_offset}) {
        const uint32_t at = offset + kCodeBytes * k;
        if (uint64_t(at) + kCodeBytes > m_spare_sz_bytes) continue;
        for (uint32_t i = 0; i < kCodeBytes; ++i) spare[at + i] = code[i];
      }
    }
    BBMgr_SwapEndian(page, 0, nullptr, 0);
  }

  uint32_t m_ecc1_offset = 12;
  uint32_t m_ecc2_offset = 8;
  uint32_t m_status_offset = 7;
  bool m_hw_ecc = false;
};

BB_SCHEME_REGISTER(BBMgrDatalight_v41)

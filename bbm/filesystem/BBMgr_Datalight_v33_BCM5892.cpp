// Scheme 208 "FlashFX Pro 3.3 with BCM5892": the layout of scheme 206 with the controller's spare area
// (bbm/filesystem/Bcm5892Spare.h) on every header page, its codes from "ECC store from".
#include <cinttypes>

#include "bbm/filesystem/BBMgr_Datalight_v33.h"
#include "bbm/filesystem/Bcm5892Spare.h"
#include "platform/Kernel.h"

class BBMgrDatalight_v33_BCM5892 : public SchemeOf<BBMgrDatalight_v33_BCM5892, BBMgrDatalight_v33> {
 public:
  static constexpr SchemeIdentity kIdentity{208, "FlashFX Pro 3.3 with BCM5892",
                                            "bbm/filesystem/BBMgr_Datalight_v33_BCM5892.cpp", SchemeIdentity::kNoTrace};
  static constexpr const char* kEccStoreFrom = "ECC store from";
  static constexpr uint16_t kLinePageSize = 236;

  template <class... Args>
  explicit BBMgrDatalight_v33_BCM5892(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgrDatalight_v33_BCM5892 construct\n");
  }
  ~BBMgrDatalight_v33_BCM5892() override { dbgwrite("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

  void Initialize() override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

 private:
  uint16_t m_ecc_offset = 0;
};

void BBMgrDatalight_v33_BCM5892::Initialize() {
  dbgwrite("BBMgrDatalight_v33_BCM5892 Initialize()\n");
  BBMgrDatalight_v33::Initialize();
  bcm5892::Spare spare{0, 0, 32};
  const bool known = bcm5892::SpareOf(m_mainarea_sz_bytes, &spare);
  m_ecc_offset = spare.offset;
  uint32_t value = 0;
  if (ParamRead(kEccStoreFrom, &value)) {
    // The codes must end inside the spare area (the spare code's second byte included) and leave the tag and the
    // bad-block mark byte alone.
    const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(bcm5892::kCodeBytes) * (m_mainarea_sz_bytes / bcm5892::kSectorBytes) - 1;
    char line[128] = "";
    if (int64_t(value) >= limit) {
      TextAppend(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                 static_cast<int>(value), static_cast<int>(limit - 1));
      m_flashapi_p->EvtLogPost(line);
    } else if (known && value < spare.tag_end) {
      TextAppend(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, min #%d allowed\n",
                 static_cast<int>(value), static_cast<int>(spare.tag_end));
      m_flashapi_p->EvtLogPost(line);
    } else {
      m_ecc_offset = static_cast<uint16_t>(value);
    }
  }
  if (m_flashapi_p != nullptr) {
    char line[80] = "";
    TextAppend(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n",
               static_cast<int>(m_ecc_offset));
    m_flashapi_p->EvtLogPost(line);
  }
}

int BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                            ImagePageInfo& info) {
  const int result = BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, info);
  if (!IsMapPage(blk, page)) return result;
  bcm5892::Spare spare{0, 0, 0};
  if (!bcm5892::SpareOf(m_mainarea_sz_bytes, &spare)) Raise(kErrParam, kLinePageSize, "Page size note supported yet!\n");
  for (unsigned s = 0; s < kSockets; ++s) {
    if (data[s] == nullptr) continue;
    BBMgr_SwapEndian(data[s], m_page_sz_bytes, nullptr, 0);
    bcm5892::WriteSpare(data[s], m_mainarea_sz_bytes, spare, m_ecc_offset);
    BBMgr_SwapEndian(data[s], m_page_sz_bytes, nullptr, 0);
  }
  return result;
}

BB_SCHEME_REGISTER(BBMgrDatalight_v33_BCM5892)

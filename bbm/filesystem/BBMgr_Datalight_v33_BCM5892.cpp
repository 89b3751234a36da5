// Scheme 208 "FlashFX Pro 3.3 with BCM5892": the layout of scheme 206 with the controller's spare tag, a 3-byte
// code per 512-byte sector and a 2-byte code over the first spare bytes on every header page.
//
//   main bytes  tag                               sector codes            spare code        covers spare bytes
//   2048        byte 1 = 0F, bytes 2..5 = 42 64 D9 12  offset + 3k (32..43)  offset + 12 (44, 45)  0..31
//   512         bytes 0..3 = 42 64 D9 12, byte 4 = 0F  offset (8..10)        offset + 3 (11, 12)   0..7
#include <cinttypes>
#include <cstring>

#include "bbm/filesystem/BBMgr_Datalight_v33.h"
#include "codec/NandSwEcc.h"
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
  static constexpr uint32_t kSectorBytes = 512;
  static constexpr uint32_t kCodeBytes = 3;
  static constexpr uint8_t kTag[4] = {0x42, 0x64, 0xD9, 0x12};
  static constexpr uint8_t kTagByte = 0x0F;

  struct Spare {
    uint32_t tag_end;  // the first spare byte behind the tag
    uint32_t covered;  // spare bytes under the spare code
    uint16_t offset;   // default sector-code offset
  };
  bool SpareOf(Spare* spare) const;
  void WriteSpare(uint8_t* page, const Spare& spare) const;

  uint16_t m_ecc_offset = 0;
};

bool BBMgrDatalight_v33_BCM5892::SpareOf(Spare* spare) const {
  if (m_mainarea_sz_bytes == 2048) *spare = Spare{6, 32, 32};
  else if (m_mainarea_sz_bytes == 512) *spare = Spare{5, 8, 8};
  else return false;
  return true;
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
  dbgwrite("BBMgrDatalight_v33_BCM5892 Initialize()\n");
  BBMgrDatalight_v33::Initialize();
  Spare spare{0, 0, 32};
  const bool known = SpareOf(&spare);
  m_ecc_offset = spare.offset;
  uint32_t value = 0;
  if (ParamRead(kEccStoreFrom, &value)) {
    // The codes must end inside the spare area (the spare code's second byte included) and leave the tag and the
    // bad-block mark byte alone.
    const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(kCodeBytes) * (m_mainarea_sz_bytes / kSectorBytes) - 1;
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

void BBMgrDatalight_v33_BCM5892::WriteSpare(uint8_t* page, const Spare& spare) const {
  uint8_t* sp = page + m_mainarea_sz_bytes;
  if (m_mainarea_sz_bytes == 2048) {
    sp[1] = kTagByte;
    std::memcpy(sp + 2, kTag, sizeof kTag);
  } else {
    std::memcpy(sp, kTag, sizeof kTag);
    sp[4] = kTagByte;
  }
  const uint32_t sectors = m_mainarea_sz_bytes / kSectorBytes;
  for (uint32_t k = 0; k < sectors; ++k) {
    const uint32_t e = ~codec::NANDCalcSwEcc(page + k * kSectorBytes, kSectorBytes);
    uint8_t* out = sp + m_ecc_offset + kCodeBytes * k;
    out[0] = static_cast<uint8_t>(e);
    out[1] = static_cast<uint8_t>(e >> 8);
    out[2] = static_cast<uint8_t>(e >> 16);
  }
  uint8_t buffer[kSectorBytes];
  std::memset(buffer, 0xFF, sizeof buffer);
  std::memcpy(buffer, sp, spare.covered);
  const uint32_t x = ~codec::NANDCalcSwEcc(buffer, kSectorBytes);
  uint8_t* out = sp + m_ecc_offset + kCodeBytes * sectors;
  out[0] = static_cast<uint8_t>(x);
  out[1] = static_cast<uint8_t>(((x >> 12) & 0x0F) | ((x >> 16) & 0x0F) << 4);
}

int BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                            ImagePageInfo& info) {
  const int result = BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, info);
  if (!IsMapPage(blk, page)) return result;
  Spare spare{0, 0, 0};
  if (!SpareOf(&spare)) Raise(kErrParam, kLinePageSize, "Page size note supported yet!\n");
  for (unsigned s = 0; s < kSockets; ++s) {
    if (data[s] == nullptr) continue;
    BBMgr_SwapEndian(data[s], m_page_sz_bytes, nullptr, 0);
    WriteSpare(data[s], spare);
    BBMgr_SwapEndian(data[s], m_page_sz_bytes, nullptr, 0);
  }
  return result;
}

BB_SCHEME_REGISTER(BBMgrDatalight_v33_BCM5892)

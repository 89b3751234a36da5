// Scheme 146 "EMP File System for SDKR2A": the basic skip layout with the image unchanged; block 0 (the MBBS
// block) and block 1 (the IFBS block) must be good on every socket; a factory bad block is marked at spare words
// 0, 1 and 5 together (a mark table of 3, 3, 0, 0, 0, 3, end). The file system's spare code of each 512-byte
// sector (spare bytes 11 + 3i .. 13 + 3i) is checked by CompareSpareValue, which the algorithm does not call.
//
// A socket is reported once per power-up: a bad block 0 or 1 on a socket the framework (or this scheme) has
// already reported is only posted to the event log.
#include <cstring>

#include "bbm/skip/SpecialMark.h"
#include "codec/NandHammingEcc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_EMP_SDKR2A : public SchemeOf<BBMgr_EMP_SDKR2A, MarkedSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{146, "EMP File System for SDKR2A", "bbm/filesystem/BBMgr_EMP_SDKR2A.cpp",
                                            SchemeIdentity::kNoTrace};

  // Lines the host receives.
  static constexpr uint16_t kLineWidth = 87;
  static constexpr uint16_t kLineSpare = 90;
  static constexpr uint16_t kLineTable = 84;

  static constexpr MarkTableLayout kLayout =
      MarkTableLayout::Entries(9)
          .EndAt(6, 6)
          .Marks(MarkTableLayout::kByte, {0, 1, 5})
          .Marks(MarkTableLayout::kWord, {0, 1, 5})
          .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_LOW)
          .TakeBeforeWidthCheck()
          .WidthText("device\tdata width specified niether 16\tnor\t8!?")
          .Lines(kLineWidth, kLineSpare, kLineTable);

  static constexpr uint32_t kSectorBytes = 512;
  static constexpr uint32_t kSectors = 4;
  static constexpr uint32_t kCodeAt = 11;
  static constexpr uint32_t kCodeBytes = 3;
  static constexpr uint32_t kSpareCopy = 64;

  using SchemeOf::SchemeOf;
  ~BBMgr_EMP_SDKR2A() override { dbgwrite("BBMgr_EMP_SDKR2A:\tdtor\n"); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    BuildMarks();
  }

  bool BadBlocksReadNotify() override {
    const uint16_t before = ActiveDUTMaskGet();
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (unsigned d = 0; d < kSockets; ++d) {
      // The framework's reports took their sockets out of the operation; one out before it is still reported.
      SocketFailure how;
      how.data = 0;
      how.even_when_out = (before & (1u << d)) == 0;
      const uint32_t n = BadBlkEntries(d);
      for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = BadBlkEntry(d, j).block;
        if (b > 1) break;
        char line[64] = "";
        TextAppend(line, sizeof line, b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                   static_cast<int>(d + 1));
        if (m_flashapi_p == nullptr) continue;
        m_flashapi_p->EvtLogPost(line);
        if (FailSocket(d, nullptr, how)) stop = true;
      }
    }
    return stop;
  }

  // The file system's code of a 512-byte sector: EccGen3 complemented (erased or all-zero data: FF FF FF).
  static void LLCalculateECC512(const uint8_t* data, uint8_t* code) { EccGen_S(data, code); }

  // True when the four sector codes stored in the page's spare area match its main area.
  bool CompareSpareValue(const uint8_t* page, const uint8_t* spare) const {
    uint8_t copy[kSpareCopy];
    std::memcpy(copy, spare, sizeof copy);
    if (m_dev_word_size == 2) SwapBuff(copy, sizeof copy);
    for (uint32_t i = 0; i < kSectors; ++i) {
      uint8_t sector[kSectorBytes];
      std::memcpy(sector, page + kSectorBytes * i, kSectorBytes);
      if (m_dev_word_size == 2) SwapBuff(sector, kSectorBytes);
      uint8_t code[kCodeBytes];
      LLCalculateECC512(sector, code);
      if (std::memcmp(code, copy + kCodeAt + kCodeBytes * i, kCodeBytes) != 0) return false;
    }
    return true;
  }

  // Exchanges the two bytes of every 16-bit unit.
  static void SwapBuff(uint8_t* buf, uint32_t len) {
    for (uint32_t i = 0; i + 1 < len; i += 2) {
      const uint8_t t = buf[i];
      buf[i] = buf[i + 1];
      buf[i + 1] = t;
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_EMP_SDKR2A)

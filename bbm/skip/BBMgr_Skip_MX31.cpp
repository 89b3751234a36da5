// Scheme 134 "Skip_MX31": the skip layout for the data area, the four top logical blocks on each socket's four
// highest good blocks, and the gap between them never selected. Each table block receives the same patched
// copy of image block N - 4's first eight pages, with the 512-byte Hamming codes of pages 0..2 recomputed.
#include "bbm/skip/DpsTable.h"
#include "codec/HammingVariants.h"

class BBMgr_Skip_MX31 : public SchemeOf<BBMgr_Skip_MX31, DpsTableSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{134, "Skip_MX31", "bbm/skip/BBMgr_Skip_MX31.cpp"};
  static constexpr uint16_t kLineMarkerOffset = 176;
  static constexpr uint16_t kLineSignature = 436;
  static constexpr uint16_t kLineGeometry = 425;
  static constexpr uint32_t kMovedMark = 48;
  static constexpr DpsTableLayout kLayout{2112, 8, 16, false, 428, 433, 434};
  // The codes: the 12 quarter pages of pages 0..2, each 512 data bytes then its spare bytes.
  static constexpr unsigned kCodeSectors = 12;
  static constexpr uint32_t kSpareCodeAt = 512;
  static constexpr uint32_t kDataCodeAt = 518;
  static constexpr uint32_t kSpareCodeOut = 521;

  template <class... Args>
  explicit BBMgr_Skip_MX31(Args... args) : SchemeOf(args...) {
    MoveFactoryMarkOnLargePage(kMovedMark, kLineMarkerOffset);
  }

  void Initialize() override {
    BBMgr_Skip::Initialize();
    if (m_full_page_bytes != kLayout.full_page_bytes)
      Raise(kErrParam, kLineGeometry, "Skip_MX31 supports 2048 + 64-byte pages only");
    InitializeTable();
  }

 protected:
  void SelectBlocks() override {
    const uint32_t n = m_dev_blocks;
    const uint32_t gap_first = n > m_blk_bad_max + kTopBlocks ? n - m_blk_bad_max - kTopBlocks : 0;
    for (uint32_t i = 0; i < n; ++i)
      m_flashapi_p->SectorSelectSet(1, i, i < gap_first || i >= n - kTopBlocks ? 1 : 0);
    m_flashapi_p->SectorSelectCommit();
  }

  [[noreturn]] void SignatureWrong() override { Raise(kErrRange, kLineSignature, nullptr); }

  void FinishCopy(uint8_t* slot, unsigned) override {
    const uint32_t quarter = m_full_page_bytes / 4;
    for (unsigned n = 0; n < kCodeSectors; ++n) {
      uint8_t* sector = slot + n * quarter;
      codec::StoreLE24(sector + kDataCodeAt, codec::make_ecc_512byte(sector));
      const uint32_t w = codec::make_ecc_3byte(sector + kSpareCodeAt);
      sector[kSpareCodeOut] = static_cast<uint8_t>(w);
      sector[kSpareCodeOut + 1] = static_cast<uint8_t>(w >> 8);
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_Skip_MX31)

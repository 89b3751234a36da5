// Scheme 84 "Skip with DPS": the skip layout below four table blocks that go onto each socket's four highest
// good blocks. Page 0 of each table block is patched per socket as it is handed out: the block fields of the DPS
// table translated to the socket's blocks, its bad-block count, and the Hamming codes of the four sectors.
// A block counts as bad only when spare bytes 0 and 53 both mark it.
#include <cstring>

#include "bbm/skip/DpsTable.h"
#include "bbm/skip/SpecialMark.h"
#include "codec/HammingVariants.h"
#include "platform/Kernel.h"

class BBMgr_Skip_DPS : public SchemeOf<BBMgr_Skip_DPS, MarkedSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{84, "Skip with DPS", "bbm/skip/BBMgr_Skip_DPS.cpp"};
  static constexpr uint16_t kLineWidth = 173;
  static constexpr uint16_t kLineMarkMemory = 174;
  static constexpr uint16_t kLinePageBuffer = 184;
  static constexpr uint16_t kLineGeometry = 185;
  static constexpr uint16_t kLineBeyond = 297;
  static constexpr MarkTableLayout kLayout = MarkTableLayout::Entries(56)
                                                 .EndAt(54, 54)
                                                 .Marks(MarkTableLayout::kByte, {0, 53})
                                                 .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_LOW)
                                                 .ByteWideOnly()
                                                 .TakeBeforeWidthCheck()
                                                 .Lines(kLineWidth, 0, kLineMarkMemory);
  // The table's page: four sectors of 512 data bytes and 16 spare bytes.
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kSpareBytes = 64;
  static constexpr unsigned kSectors = 4;
  static constexpr uint32_t kSectorBytes = (kMainBytes + kSpareBytes) / kSectors;
  static constexpr uint32_t kShift = kSectorBytes - dps::kSectorData;
  static constexpr uint32_t kCodeAt = 518;  // spare bytes 6..8 of each sector
  static constexpr unsigned kLastAscending = 14;
  static constexpr unsigned kTopBlocks = dps::kCopies;

  using SchemeOf::SchemeOf;
  ~BBMgr_Skip_DPS() override {
    for (uint8_t*& buf : m_page_buf) HostFree(buf);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes)
      Raise(kErrParam, kLineGeometry, "Skip with DPS supports 2048 + 64-byte pages only");
    BuildMarks();
    for (uint8_t*& buf : m_page_buf)
      if (buf == nullptr)
        buf = static_cast<uint8_t*>(HostAllocOr(m_page_bytes, kErrParam, kLinePageBuffer, "Allocation of DPS Failed."));
  }

  uint32_t NumBlocksReadGet() override {
    const uint32_t p = NumBlocksProgGet();
    return p > kTopBlocks ? p - kTopBlocks : 0;
  }

  using SkipFamily::BlockNumTranslate;
  void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) override {
    const uint32_t p = NumBlocksProgGet();
    if (log >= p) {
      for (unsigned d = 0; d < kSockets; ++d) phys[d] = kNoBlock;
    } else if (p - log > kTopBlocks) {
      SkipWalk(log, start, phys, kLineBeyond, SchemeFile(), false);
    } else {
      for (unsigned d = 0; d < kSockets; ++d) phys[d] = dps::CopyBlock(*this, d, p - 1 - log, m_dev_blocks);
    }
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const uint32_t p = NumBlocksProgGet();
    mode = DATA_MODE_SHARED;
    if (page != 0 || blk >= p || p - blk > kTopBlocks) return result;
    mode = DATA_MODE_PER_SOCKET;
    const uint8_t* image = data[0];
    for (unsigned d = 0; d < kSockets; ++d) {
      std::memcpy(m_page_buf[d], image, m_page_bytes);
      Patch(m_page_buf[d], d);
      data[d] = m_page_buf[d];
    }
    return result;
  }

 private:
  // The skip translation from block 0; a block the device does not have keeps its value.
  uint32_t Skipped(unsigned dut, uint32_t value) const {
    return value < m_dev_blocks ? SkipFrom(dut, value, 0) : value;
  }

  void Patch(uint8_t* page, unsigned dut) const {
    dps::SetField(page, dps::kFieldGapBlock, Skipped(dut, dps::Field(page, dps::kFieldGapBlock)));
    dps::SetField(page, dps::kFieldBadCount, BadBlkListed(dut));
    uint32_t v[dps::kEntries];
    for (unsigned j = 0; j < dps::kEntries; ++j) v[j] = dps::EntryBlock(page, j, kShift);
    unsigned run = 1;  // the ascending run of entries 0.., never entry 14 or 15
    while (run < kLastAscending && v[run] > v[run - 1]) ++run;
    for (unsigned j = 0; j < run; ++j) dps::SetEntryBlock(page, j, kShift, Skipped(dut, v[j]));
    const unsigned last = dps::kEntries - 1;
    dps::SetEntryBlock(page, last, kShift, dps::TopDown(*this, dut, v[last], m_dev_blocks));
    for (unsigned s = 0; s < kSectors; ++s) {
      uint8_t* sector = page + s * kSectorBytes;
      codec::StoreLE24(sector + kCodeAt, codec::make_ecc_256word(sector));
    }
  }

  uint8_t* m_page_buf[kSockets] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER(BBMgr_Skip_DPS)

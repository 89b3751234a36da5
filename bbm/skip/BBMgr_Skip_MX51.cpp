// Scheme 177 "Skip_MX51": the table-block layout of "Skip_MX31" for 4096 + 224-byte pages (eight sectors of
// 512 + 26 bytes), with more fixed table fields, the BCH t = 8 code of the table's first two sectors, and a
// per-socket bad-block list page ("BADT") in the data block the table names. Any other page is refused.
#include <cstring>

#include "bbm/MarkTable.h"
#include "bbm/skip/DpsTable.h"
#include "codec/Bch13Ecc.h"
#include "codec/ByteOrder.h"
#include "platform/Kernel.h"

class BBMgr_Skip_MX51 : public SchemeOf<BBMgr_Skip_MX51, DpsTableSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{177, "Skip_MX51", "bbm/skip/BBMgr_Skip_MX51.cpp"};
  static constexpr uint16_t kLineMarker[4] = {224, 0, 232, 239};  // "Bad Block Marker Offset" 0, 2, 3
  static constexpr uint32_t kMarkerOffset[4] = {0, 0, 96, 183};
  static constexpr uint16_t kLineSignature = 486;
  static constexpr uint16_t kLineGeometry = 511;
  static constexpr uint16_t kLineWidth = 662;
  static constexpr uint16_t kLinePageBuffer = 672;
  static constexpr const char* kNoMemoryText = "No Enough memory allocated\n";
  static constexpr DpsTableLayout kLayout{4320, 4, 26, true, 520, 530, 531};
  static constexpr uint32_t kMainBytes = 4096;
  static constexpr uint32_t kSpareBytes = 224;
  static constexpr uint32_t kWordPageSize = 4096;
  static constexpr const char* kMarkerParam = "Bad Block Marker Offset";
  static constexpr MarkTableLayout kMarks =
      MarkTableLayout::Entries(200)
          .EndAt(199, 199)
          .Marks(MarkTableLayout::kByte, {0})
          .Marks(MarkTableLayout::kWord, {0})
          .SmallPageMarks(MarkTableLayout::kByte, {5})
          .SmallPageMarks(MarkTableLayout::kWord, {5})
          .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_WORD)
          .Gate({"Special BB Mark Valid"})
          .Offset({kMarkerParam, kParamOptional, 0, kRangeTableEntries, 660})
          .Lines(kLineWidth, 0, 650);
  // The table's extra fields and codes.
  static constexpr uint32_t kFieldTag = 40;
  static constexpr uint32_t kTag = 0xCB000002u;
  static constexpr uint32_t kFieldOne[2] = {56, 60};
  static constexpr uint32_t kSectorBytes = 538;
  static constexpr uint32_t kCodedBytes = 524;  // a sector's data and spare bytes 0..11
  static constexpr unsigned kCodedSectors = 2;
  static constexpr size_t kCodeBytes = 14;
  // The list page.
  static constexpr uint8_t kBadtSignature[4] = {'B', 'A', 'D', 'T'};
  static constexpr uint32_t kBadtCount = 4;
  static constexpr uint32_t kBadtList = 8;
  // Page 0 of the data block the table names (In), the signature at byte 0.
  static constexpr TablePlacement kBadt = [] {
    TablePlacement p;
    p.main = {kBadtSignature, sizeof kBadtSignature};
    return p;
  }();

  template <class... Args>
  explicit BBMgr_Skip_MX51(Args... args) : SchemeOf(args...) {
    m_badt.Bind(kBadt.In(m_bbt_block, m_bbt_block + 1));
    dbgprintf("page pattern: %d + %d\n", static_cast<int>(m_main_bytes), static_cast<int>(m_spare_bytes));
    uint32_t marker = 0;
    if (!ParamRead(kMarkerParam, &marker)) return;
    if (marker != 0 && marker != 2 && marker != 3) return;
    // The moved mark must lie inside the spare area it is read from.
    if (m_page_size != kWordPageSize || kMarkerOffset[marker] >= m_spare_size)
      Raise(kErrParam, kLineMarker[marker], "Invalid setting for \"BB Marker Offset\"");
    m_bbmark_offset = kMarkerOffset[marker];
  }
  ~BBMgr_Skip_MX51() override {
    for (uint8_t*& buf : m_page_buf) HostFree(buf);
  }

  void Initialize() override {
    BBMgr_Skip::Initialize();
    if (m_main_bytes != kMainBytes || m_spare_bytes != kSpareBytes) {
      dbgwrite("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
      Raise(kErrRange, kLineGeometry, nullptr);
    }
    InitializeTable();
    for (unsigned j = 1; j < dps::kEntries; ++j)
      if (m_dps_entry[j].block == 0 && m_dps_entry[j - 1].block != 0) m_bbt_block = m_dps_entry[j - 1].block;
    m_badt.Bind(kBadt.In(m_bbt_block, m_bbt_block + 1));
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      Raise(kErrParam, kLineWidth, "device data width specified neither 16 nor 8!?");
    m_marks.Build(kMarks, *this);
    for (uint8_t*& buf : m_page_buf)
      if (buf == nullptr)
        buf = static_cast<uint8_t*>(HostAllocOr(m_full_page_bytes, kErrParam, kLinePageBuffer, kNoMemoryText));
  }

  bool HasSpecialBBmark() override { return m_marks.Held(); }
  uint16_t* GetSpecialBBmark() override { return m_marks.Table(); }

  uint32_t BbtBlock() const { return m_bbt_block; }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = DpsTableSkip::PageDataGet(blk, page, mode, data, info);
    if (blk >= m_dev_blocks - kTopBlocks || !m_badt.Holds(blk, page)) return result;
    mode = DATA_MODE_PER_SOCKET;
    const uint8_t* image = data[0];
    for (unsigned d = 0; d < kSockets; ++d) {
      std::memcpy(m_page_buf[d], image, m_full_page_bytes);
      data[d] = m_page_buf[d];
      if (BadBlkListed(d) == 0) continue;
      if (m_badt.SignatureOf(m_page_buf[d]) != 1) {
        // Reported once, active or not; the socket gets no data, and a stop leaves no later socket with the
        // image's page.
        data[d] = nullptr;
        if (FailSocketF(d, SocketFailure{AlgorithmTypes::READ, 0, 1, true}, "BBT Signature is not correct in SKT%d",
                        static_cast<int>(4 - d))) {
          for (unsigned rest = d + 1; rest < kSockets; ++rest) data[rest] = nullptr;
          return 1;
        }
        continue;
      }
      WriteList(m_page_buf[d], d);
    }
    return result;
  }

 protected:
  void SelectBlocks() override {
    const uint32_t n = m_dev_blocks;
    const uint32_t low = n > m_blk_bad_max + kTopBlocks ? n - m_blk_bad_max - kTopBlocks : 0, top = n - kTopBlocks;
    for (uint32_t i = 0; i < n; ++i) {
      if (i > low && i < top) m_flashapi_p->SectorSelectSet(1, i, 0);
      if (i > top) m_flashapi_p->SectorSelectSet(1, i, 1);
    }
    m_flashapi_p->SectorSelectCommit();
  }

  [[noreturn]] void SignatureWrong() override {
    m_flashapi_p->EvtLogPost("Wrong DPS Signature in data file");
    dbgwrite("Wrong DPS Signature.\n");
    Raise(kErrRange, kLineSignature, nullptr);
  }

  void FinishCopy(uint8_t* slot, unsigned) override {
    dps::SetField(slot, kFieldTag, kTag);
    for (uint32_t at : kFieldOne) dps::SetField(slot, at, 1);
    for (unsigned s = 0; s < kCodedSectors; ++s) WriteCode(slot + s * kSectorBytes);
  }

 private:
  static void WriteCode(uint8_t* sector) {
    uint8_t code[16];
    codec::ECC_Skip_MX51_14BYTE(sector, code);
    std::memcpy(sector + kCodedBytes, code, kCodeBytes);
  }

  // The socket's count and as many of its listed blocks as end before the code, then the code.
  void WriteList(uint8_t* page, unsigned dut) const {
    bytes::StoreLE32(page + kBadtCount, BadBlkListed(dut));
    const uint32_t fits = (kCodedBytes - kBadtList) / 4;
    for (uint32_t i = 0; i < BadBlkEntries(dut) && i < fits; ++i)
      bytes::StoreLE32(page + kBadtList + 4 * i, BadBlkEntry(dut, i).block);
    WriteCode(page);
  }

  MarkTable m_marks;
  uint32_t m_bbt_block = 0;
  TableEngine m_badt;
  uint8_t* m_page_buf[kSockets] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER(BBMgr_Skip_MX51)

// Scheme 77 "Samsung GBBM2.2 For PIA File": the GBBM v2.2 special blocks and replacements
// (bbm/samsung/Gbbm22Control.h) with the partition list read until the first missing parameter, starts and
// lengths optionally in bytes ("Partition Table Format start size"), single-sector maps, no EPIA, the control
// buffers on the heap and its own spare chunk: FF FF FF FF FF FE FF FF, GetECC of the buffer's first sector, FF.
//
// Special-block pages, per socket (sectors 0..3; each chunk copied from the buffer its sector came from):
//   blank blocks         0xFF, one buffer for all sockets
//   first UPCB  page 0   ULOCKPCH (naming the second UPCB) twice, two blank sectors
//   first LPCB  page 0   LOCKPCHD (naming the first LPCB) twice, XSRPARTI twice
//   page 1               the map twice, two empty map sectors, all four with the map's chunk
//   pages 2 and up, the second UPCB and the second LPCB: 0xFF
// Reads cover the special blocks, at their logical places.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/samsung/Gbbm22Control.h"
#include "codec/NandHammingEcc.h"
#include "platform/Kernel.h"

class BBMgr_GBBM2_PIA_RFS121 : public SchemeOf<BBMgr_GBBM2_PIA_RFS121, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{77, "Samsung GBBM2.2 For PIA File",
                                            "bbm/samsung/BBMgr_GBBM2_PIA_RFS121.cpp"};

  static constexpr uint16_t kLineFormat = 380;
  static constexpr uint16_t kLinePageDev = 560;
  static constexpr uint16_t kLinePageDefined = 566;
  static constexpr ParamRecord kFormat{"Partition Table Format start size", kParamMissing, kLineFormat};

  template <class... Args>
  explicit BBMgr_GBBM2_PIA_RFS121(Args... args)
      : SchemeOf(args...),
        m_control(*this, m_flashapi_p,
                  {m_dev_blocks, m_img_blocks, m_pages_per_blk, m_page_size, m_spare_size, m_dev_word_size}) {
    dbgprintf("%s::ctor\n", kIdentity.class_name);
  }

  // The code of a 512-byte sector: the complemented EccGen3 code, then 0xF0 for an even number of one bits,
  // 0xA0 for an odd number.
  static void GetECC(const uint8_t* data, uint8_t* code) {
    EccGen3(data, true);
    code[0] = ecc_gen[0];
    code[1] = ecc_gen[1];
    code[2] = ecc_gen[2];
    code[3] = hamming::Compute(data, rba::kSectorBytes).total ? 0xA0 : 0xF0;
  }

  void Initialize() override {
    InitializePartInfo();
    m_blk_bad_max = m_control.ReadReserve();
    BadBlockMgr::Initialize();
    m_control.TakeHeapBuffers();
    m_control.ReadAreas();
    m_control.CheckAreas();
    m_control.SelectSpecialBlocks();
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_control.Translate(log, phys, m_bad_blk_list);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_control.DataBlocks() + Gbbm22Control::kSpecials; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t) override { return m_control.ProgWords(blk, m_prog_spare); }
  uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    m_control.CheckPage(blk, page);
    const uint32_t first = m_control.DataBlocks();
    if (blk < first) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    m_control.RequireFourSectorPage(kLinePageDev, kLinePageDefined);
    const uint32_t k = blk - first;
    mode = k <= rba::kSecondBlank ? DATA_MODE_SHARED : DATA_MODE_PER_SOCKET;
    if ((k != rba::kFirstUpcb && k != rba::kFirstLpcb) || page >= 2) {
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
      return 0;
    }
    using C = Gbbm22Control;
    const bool lpcb = k == rba::kFirstLpcb;
    for (unsigned d = 0; d < kSockets; ++d) {
      const uint8_t* s[4] = {};
      const uint8_t* c[4] = {};
      if (page == 0) {
        const C::Kind head = lpcb ? C::kLockpchd : C::kUlockpch;
        s[0] = s[1] = m_control.Sector(d, head);
        c[0] = c[1] = m_control.Spare(d, head);
        if (lpcb) {
          s[2] = s[3] = m_control.Sector(d, C::kXsrParti);
          c[2] = c[3] = m_control.Spare(d, C::kXsrParti);
        }
      } else {
        const C::Kind map = lpcb ? C::kLockedMap : C::kUnlockedMap;
        rba::WriteEmptyMapSector(m_empty, m_control.Sector(d, map));
        s[0] = s[1] = m_control.Sector(d, map);
        s[2] = s[3] = m_empty;
        c[0] = c[1] = c[2] = c[3] = m_control.Spare(d, map);
      }
      data[d] = m_control.CopiedPage(d, s, c);
    }
    return 0;
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate();
  }

  virtual bool PCBBufferGenerate() {
    // The records of the partition page; byte counts become blocks.
    const uint32_t block_bytes = m_pages_per_blk * m_page_size * m_dev_word_size;
    rba::XsrPartInfoEntry* parts = m_control.Parts();
    for (uint32_t j = 0; j < m_partition_num; ++j) {
      const bool in_bytes = ParamValue(kFormat) != 0;
      parts[j] = {m_part_id[j], m_part_attr[j], in_bytes ? m_part_start[j] / block_bytes : m_part_start[j],
                  in_bytes ? m_Length[j] / block_bytes : m_Length[j]};
    }
    m_control.SetPartCount(m_partition_num);
    return m_control.Generate(m_bad_blk_list, kLayout);
  }

 private:
  static constexpr uint32_t kParts = rba::kXsrEntries;

  static void PiaSpare(uint8_t* spare, const uint8_t* main) {
    rba::WriteGbbmSpareLarge(spare);
    GetECC(main, spare + 8);
    std::memset(spare + 12, 0xFF, 4);
  }
  static constexpr Gbbm22Control::Layout kLayout{1, rba::kMapSectorEntries, rba::kFirstLpcb, rba::kXsrVersion22,
                                                 PiaSpare};

  // Partitions 1 .. 31 until the first missing parameter (asked for with ParamGet: missing is no error).
  void InitializePartInfo() {
    static const char* const kFields[4] = {"ID", "Attribute", "Start", "Length"};
    uint32_t count = 0;
    bool complete = true;
    for (uint32_t i = 0; i < kParts && complete; ++i) {
      uint32_t* fields[4] = {&m_part_id[i], &m_part_attr[i], &m_part_start[i], &m_Length[i]};
      for (uint32_t f = 0; f < 4 && complete; ++f) {
        char name[40] = "";
        std::snprintf(name, sizeof name, "Partition %" PRIu32 " %s", i + 1, kFields[f]);
        uint32_t value = 0;
        complete = m_flashapi_p != nullptr && m_flashapi_p->ParamGet(name, &value);
        if (complete) *fields[f] = value;
      }
      if (complete) count = i + 1;
    }
    if (!complete) {
      char line[160] = "";
      std::snprintf(line, sizeof line, "Partition info number is %" PRIu32 " \n", count);
      PostLine(line);
      // With partition 1 incomplete there is no last partition to show.
      if (count == 0)
        std::snprintf(line, sizeof line, "Last partition info = %" PRIu32 ", \n", count);
      else
        std::snprintf(line, sizeof line,
                      "Last partition info = %" PRIu32 ", ID = %4" PRIX32 ", Attribute = %4" PRIX32
                      ", Start = %4" PRIX32 ", m_Length = %4" PRIX32 ", \n",
                      count, m_part_id[count - 1], m_part_attr[count - 1], m_part_start[count - 1],
                      m_Length[count - 1]);
      PostLine(line);
    }
    // 1 + the partitions with a nonzero start and length, never more than were read.
    uint32_t num = 1;
    for (uint32_t j = 0; j < count; ++j)
      if (m_part_start[j] != 0 && m_Length[j] != 0) ++num;
    m_partition_num = static_cast<uint8_t>(num < count ? num : count);
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
  }
  void PostLine(const char* line) const {
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost(line);
  }

  Gbbm22Control m_control;
  uint32_t m_part_id[kParts] = {}, m_part_attr[kParts] = {}, m_part_start[kParts] = {}, m_Length[kParts] = {};
  uint8_t m_partition_num = 0;
  uint8_t m_empty[rba::kSectorBytes];
};

BB_SCHEME_REGISTER(BBMgr_GBBM2_PIA_RFS121)

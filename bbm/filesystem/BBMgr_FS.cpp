// Scheme 11 "File System style" (class BBMgrFS): the image one to one below a reserved block area (RBA) of the top
// m_blk_bad_max blocks; listed bad blocks, those of the RBA too, take the good RBA blocks counted upward from its
// first block, in list order; the relocation table (bbm/filesystem/FsMapPage.h) goes into page 0 of block 0
// behind the image's first 8 bytes.
//
// A bad block 0 is reported once, by the framework's required-good check (block 0 alone): the scheme does not
// report the socket again. A socket whose RBA runs out of good blocks is reported and gets nothing.
#include <cinttypes>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/HostTryAlloc.h"
#include "bbm/filesystem/FsFamily.h"
#include "bbm/filesystem/FsMapPage.h"

class BBMgrFS : public SchemeOf<BBMgrFS, FsFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{11, "File System style", "bbm/filesystem/BBMgr_FS.cpp", "BBMgrFS"};

  // Lines the host receives.
  static constexpr uint16_t kLineMapAlloc = 131;
  static constexpr uint16_t kLinePage0Alloc = 137;
  static constexpr uint16_t kLineImageBlocks = 156;
  static constexpr uint16_t kLineUbaBeyond = 161;
  static constexpr uint16_t kLineRbaBeyond = 166;
  static constexpr uint16_t kLineUbaInRba = 171;
  static constexpr uint16_t kLineMapTooSmall = 176;

  static constexpr FsLayout kLayout =
      FsLayout().ReserveChecks(kLineImageBlocks, kLineUbaBeyond, kLineRbaBeyond, kLineUbaInRba);

  using SchemeOf::SchemeOf;
  ~BBMgrFS() override {
    for (unsigned d = 0; d < kSockets; ++d) {
      HostFree(m_fs_map_p[d]);
      HostFree(m_fs_page0_p[d]);
    }
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    TranslateListed(log, phys);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_usRBAStartNo ? m_img_blocks : m_usRBAStartNo; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // Every socket's replacements and relocation page; true when a report was answered with stop.
  bool BMPBufferGenerate();

 protected:
  bool MapSockets() override { return BMPBufferGenerate(); }
  // Page 0 of block 0: the image's first 8 bytes, then the socket's relocation table.
  bool IsMapPage(uint32_t blk, uint32_t page) const override { return blk == 0 && page == 0; }
  uint8_t* MapPage(unsigned d, uint32_t, uint32_t, const uint8_t* image) override {
    std::memcpy(m_fs_page0_p[d], image, m_page_sz_bytes);
    std::memcpy(m_fs_page0_p[d] + fsmap::kEntriesAt, m_fs_map_p[d] + fsmap::kEntriesAt,
                m_page_sz_bytes - fsmap::kEntriesAt);
    return m_fs_page0_p[d];
  }

 private:
  uint32_t m_usRBABlkAmount = 0;
  uint32_t m_usRBAStartNo = 0;
  uint8_t* m_fs_map_p[kSockets] = {};
  uint8_t* m_fs_page0_p[kSockets] = {};
};

void BBMgrFS::Initialize() {
  if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost("No image page get.\n");
  m_usRBABlkAmount = m_blk_bad_max;
  BadBlockMgr::Initialize();
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_fs_map_p[d] == nullptr) {
      m_fs_map_p[d] = HostTryAllocOf<uint8_t>(m_flashapi_p, m_page_sz_bytes);
      if (m_fs_map_p[d] == nullptr) Raise(kErrParam, kLineMapAlloc, "Allocation of FS map Failed.");
      std::memset(m_fs_map_p[d], 0xFF, m_page_sz_bytes);
    }
    if (m_fs_page0_p[d] == nullptr) {
      m_fs_page0_p[d] = HostTryAllocOf<uint8_t>(m_flashapi_p, m_page_sz_bytes);
      if (m_fs_page0_p[d] == nullptr) Raise(kErrParam, kLinePage0Alloc, "Allocation of FS map page 0 Failed.");
    }
  }
  m_needed_good_blk_start = 0;
  m_needed_good_blk_size = 1;

  m_usRBAStartNo = m_usRBABlkAmount <= m_dev_blocks ? m_dev_blocks - m_usRBABlkAmount : 0;
  char line[96] = "";
  TextAppend(line, sizeof line, "m_usRBAStartNo=%" PRIu32 ", m_usRBABlkAmount=%" PRIu32, m_usRBAStartNo,
             m_usRBABlkAmount);
  m_flashapi_p->EvtLogPost(line);
  m_flashapi_p->EvtLogPost("m_usUBAStartNo=0");

  CheckReserve(m_usRBAStartNo, m_usRBABlkAmount);
  // Every listed block needs an entry, and the entries stop before the spare area (its byte 0 is the mark).
  const uint32_t entries = fsmap::Capacity(m_mainarea_sz_bytes);
  if (m_usRBABlkAmount > entries)
    RaiseF(kErrParam, kLineMapTooSmall, "BB: max allowed (%" PRIu32 ") exceeds the %" PRIu32 " entries of the map page",
           m_usRBABlkAmount, entries);

  const uint64_t most = uint64_t(m_page_sz_bytes) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
  line[0] = '\0';
  TextAppend(line, sizeof line, "Max user data size = %" PRIu64 " bytes", most);
  m_flashapi_p->EvtLogPost(line);
  UserDataSizeCheck(most < UINT32_MAX ? static_cast<uint32_t>(most) : UINT32_MAX);
}

bool BBMgrFS::BMPBufferGenerate() {
  const bool big_endian = m_dev_word_size == 2 && m_flashapi_p != nullptr && !m_flashapi_p->SysFlagGet(8);
  bool stop = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    const BadBlkTable* list = BadBlkList(d);
    const uint32_t n = BadBlkEntries(d);
    char line[96] = "";
    // The framework's check reported a bad block 0 already: a socket it took out is not reported again.
    if (Listed(d, 0)) {
      TextAppend(line, sizeof line, "Block 0 for map table is bad on DUT%u.", d + 1);
      SocketFailure how;
      how.data = 0;
      if (FailSocket(d, line, how)) stop = true;
    }
    // Entry k takes the (k + 1)-th good block counted upward from the RBA's first block.
    uint32_t c = 0;
    bool fits = true;
    for (uint32_t k = 0; k < n && fits; ++k) {
      const uint64_t e = uint64_t(m_usRBAStartNo) + k;
      for (uint32_t j = 0; j < n; ++j)
        if (e + c == list[j].block) ++c;
      fits = e + c < m_dev_blocks;
      SetBadBlkInfo(d, k, fits ? static_cast<uint32_t>(e + c) : kNoBlock);
    }
    if (!fits) {
      line[0] = '\0';
      TextAppend(line, sizeof line, "Not enough good blocks in the RBA for %" PRIu32 " bad blocks on DUT%u.", n, d + 1);
      if (FailSocket(d, line)) stop = true;
      continue;
    }
    fsmap::Write(m_fs_map_p[d], m_page_sz_bytes, list, n, big_endian);
    m_mapped[d] = true;
  }
  return stop;
}

BB_SCHEME_REGISTER(BBMgrFS)

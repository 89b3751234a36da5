// Scheme 203 "Mixed style Multiple Partition" (Phoenix): two fixed partitions, each skipping its own bad blocks.
// Image blocks 0..3 go to the first good blocks of device blocks 0..7 (the boot area, four spare blocks), image
// blocks 4 .. 4 + L - 1 to the successive good blocks from device block 8 (the file system). A socket with more
// bad blocks in a partition than its allowance fails; the file system's allowance is its reserve N - 8 - L, never
// more than "BB: max allowed". A logical block whose good block would lie past the device is unmapped.
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "framework/LM_Phapi.h"
#include "lm_build_info.h"
#include "platform/Kernel.h"

class BBMgr_PhoenixSkipType : public SchemeOf<BBMgr_PhoenixSkipType, BBMgr_Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{203, "Mixed style Multiple Partition",
                                            "bbm/skip/BBMgr_PhoenixSkipType.cpp"};

  // Layout.
  static constexpr unsigned kParts = 2;
  static constexpr uint32_t kBootEnd = 7;
  static constexpr uint32_t kBootLength = 4;
  static constexpr uint32_t kFsStart = 8;

  // Lines the host receives.
  static constexpr uint16_t kLineLength = 94;
  static constexpr uint16_t kLineMaps = 112;
  static constexpr uint16_t kLineEndPart = 141;
  static constexpr uint16_t kLineLogBlock = 145;

  static constexpr ParamRecord kLength{"Phoenix FileSystem Partition Length", kParamOptional, 0, kRangeOverRangeValue,
                                       kLineLength};

  template <class... Args>
  explicit BBMgr_PhoenixSkipType(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_PhoenixSkipType: construct\n");
  }

  void Initialize() override {
    const char* built = LM_BUILD_DATE;
    dbgprintf("*******StdNand was built at %s*******************\n", std::strlen(built) > 12 ? built + 12 : built);
    BadBlockMgr::Initialize();
    SetPartitions();
    if (m_flashapi_p != nullptr) {
      const uint32_t image = kBootLength + m_PartLength[1];
      for (uint32_t b = 0; b < image; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
      for (uint32_t b = image; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
      m_flashapi_p->SectorSelectCommit();
    }
    if (!m_PhoenixMap.Allocate(m_flashapi_p, m_dev_blocks))
      RaiseF(kErrParam, kLineMaps, "No enough memory for the block maps (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
    if (m_dev_word_size == 2 && m_flashapi_p != nullptr)
      m_flashapi_p->EvtLogPost(
          "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
          "16bit mode.\n");
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_PhoenixMap.Translate(log, phys);
    return 0;
  }
  using BBMgr_Skip::BlockNumTranslate;

  uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // Per socket: both partitions counted against their allowances (one report per socket, none for a socket that
  // is out already; the host's stop ends the reports), and the map built all the same.
  bool BadBlocksReadNotify() override {
    if (BBMgr_Skip::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (unsigned d = 0; d < kSockets; ++d) {
      m_PhoenixMap.Clear(d);
      for (unsigned j = 0; j < kParts; ++j) {
        m_PartBadCount[d][j] = ListedIn(d, m_PartStart[j], m_PartEnd[j] + 1);
        if (m_PartBadCount[d][j] > m_PartMaxBB[j] && !stop &&
            FailSocketF(d, SocketFailure(), "Not enough blocks in partition %d on skt %d \n", static_cast<int>(j),
                        static_cast<int>(SocketNumChange(d + 1))))
          stop = true;
        MapPartition(d, j);
      }
    }
    return stop;
  }

 private:
  void SetPartitions() {
    const uint32_t n = m_dev_blocks;
    const uint32_t fs_blocks = n > kFsStart ? n - kFsStart : 0;
    ParamRecord length = kLength;
    length.fallback = n - m_blk_bad_max - kFsStart;  // wraps when nothing is left: refused below
    const uint32_t l = ParamValue(length, fs_blocks);
    m_PartStart[0] = 0;
    m_PartEnd[0] = kBootEnd;
    m_PartLength[0] = kBootLength;
    m_PartMaxBB[0] = kBootLength;
    m_PartStart[1] = kFsStart;
    m_PartEnd[1] = n - 1;
    m_PartLength[1] = l;
    const uint32_t reserve = m_PartEnd[1] - m_PartStart[1] - l + 1;
    // A reserve of kSmallReserve or more keeps "BB: max allowed"; a larger allowance than the reserve would map
    // the file system's top blocks past the device.
    m_PartMaxBB[1] = reserve < m_blk_bad_max ? reserve : m_blk_bad_max;
  }

  // The partition's logical blocks on its good blocks in order; a block past the device stays unmapped.
  void MapPartition(unsigned d, unsigned j) {
    const uint32_t start = m_PartStart[j];
    const uint32_t end = m_PartEnd[j];
    if (end >= m_dev_blocks) Raise(kErrAssert, kLineEndPart, "assert failed: endPart < m_dev_blocks");
    if (j != 0 && start < kBootLength) Raise(kErrAssert, kLineLogBlock, "assert failed: logBlock >= 0");
    const uint32_t first_log = j == 0 ? start : start - kBootLength;
    uint32_t* map = m_PhoenixMap[d];
    uint32_t phys = start;
    for (uint32_t log = first_log; log <= end; ++log, ++phys) {
      phys = NextGood(d, phys, m_dev_blocks);
      if (phys == kNoBlock) {
        for (; log <= end; ++log) map[log] = kNoBlock;
        return;
      }
      map[log] = phys;
    }
  }

  uint32_t m_PartStart[kParts] = {};
  uint32_t m_PartEnd[kParts] = {};
  uint32_t m_PartLength[kParts] = {};
  uint32_t m_PartMaxBB[kParts] = {};
  uint32_t m_PartBadCount[kSockets][kParts] = {};
  BlockMap m_PhoenixMap;
};

BB_SCHEME_REGISTER(BBMgr_PhoenixSkipType)

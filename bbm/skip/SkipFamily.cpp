// The skip family's base.
#include "bbm/skip/SkipFamily.h"

#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineNotInit = 120;
constexpr uint32_t kPageField = 2048;  // 0x800 in the report address's page field
constexpr uint32_t kBlockShift = 12;
}  // namespace

int SkipFamily::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  BlockNumTranslate(log, phys, 0);
  return 0;
}

uint32_t SkipFamily::NumBlocksProgGet() { return ImageBlocksBelowReserve(); }

uint32_t SkipFamily::NumBlocksReadGet() { return NumBlocksProgGet(); }

void SkipFamily::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) {
  SkipWalk(log, start, phys, kLineSkipBeyond, SchemeFile(), false);
}

int RequiredGoodSkip::ReportBadBlock(uint16_t socket_mask, uint32_t blk) {
  if (!m_initialized) Raise(kErrAssert, kLineNotInit, "not intialized");
  int stop = 0;
  const bool in_area = blk >= m_req_good_start && blk - m_req_good_start < m_req_good_size;
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint16_t bit = static_cast<uint16_t>(1u << d);
    if ((socket_mask & bit) == 0) continue;
    if (!in_area) {
      BadBlockMgr::ReportBadBlock(bit, blk);
      continue;
    }
    dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n",
              Identity().class_name, static_cast<int>(blk), static_cast<int>(m_req_good_start),
              static_cast<int>(m_req_good_start + m_req_good_size - 1));
    if (FailSocket(d, nullptr, SocketFailure{AlgorithmTypes::READ, (blk << kBlockShift) + kPageField, 0, true}))
      stop = 1;
  }
  return stop;
}

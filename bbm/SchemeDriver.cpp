// The algorithm's call sequences into a bad-block scheme.
#include "bbm/SchemeDriver.h"

namespace {
// ReportBadBlock for every block with a nonzero table byte, ascending; false at the first refusal.
bool ReportAll(BadBlockMgr& scheme, const uint8_t* table, uint32_t blocks) {
  for (uint32_t b = 0; b < blocks; ++b)
    if (table[b] != 0 && scheme.ReportBadBlock(table[b], b) != 0) return false;
  return true;
}
}  // namespace

bool SchemeDriver::Build(BadBlockMgr::BB_SCHEME_PARAMS* params, const char* name,
                         const std::function<void(BadBlockMgr*, uint32_t)>& built) {
  BadBlockMgr* scheme = BadBlockMgr::Construct(params, name);
  if (scheme == nullptr) return false;
  built(scheme, scheme->GetBadBlockMarkOffset());
  scheme->Initialize();
  scheme->NewImageDataNotify();
  return true;
}

SchemeDriver::Status SchemeDriver::PowerUp(BadBlockMgr& scheme, SchemeDevice& device, uint8_t* table,
                                           uint32_t blocks, const MarkLists& marks, int& mark_result) {
  scheme.OperationBegins();
  mark_result = scheme.GetBlocksToMarkBad(marks.counts, marks.lists, marks.page, marks.pages);
  if (mark_result != kNothingToMark) {
    device.BeforeMarkedBlocksJoin(table);
    AddListedBlocks(table, blocks, marks, device.ActiveSockets());
  }
  scheme.NewDevicesNotify();
  if (!ReportAll(scheme, table, blocks)) return kReportRefused;
  scheme.ReportBackBadBlock(table);
  scheme.PostBadBlockInfo();
  return scheme.BadBlocksReadNotify() ? kBadBlocksRefused : kDone;
}

void SchemeDriver::PowerDown(BadBlockMgr& scheme, const MarkLists& marks) {
  scheme.CleanUpGetBlocksToMarkBad(marks.counts, marks.lists);
}

SchemeDriver::Status SchemeDriver::Retell(BadBlockMgr& scheme, SchemeDevice& device, uint8_t* table,
                                          uint32_t blocks) {
  scheme.OperationBegins();
  scheme.NewDevicesNotify();
  device.ScanFactoryMarks(table);
  if (!ReportAll(scheme, table, blocks)) return kReportRefused;
  scheme.PostBadBlockInfo();
  return scheme.BadBlocksReadNotify() ? kBadBlocksRefused : kDone;
}

void SchemeDriver::AddListedBlocks(uint8_t* table, uint32_t blocks, const MarkLists& marks, uint16_t active) {
  for (unsigned i = 0; i < BadBlockMgr::kSockets; ++i) {
    if (!(active & (1u << i)) || marks.lists[i] == nullptr) continue;
    for (int k = 0; k < marks.counts[i]; ++k) {
      const uint32_t b = marks.lists[i][k];
      if (b < blocks) table[b] |= static_cast<uint8_t>(1u << i);
    }
  }
}

void SchemeDriver::CheckPages(BadBlockMgr& scheme, SchemeDevice& device, uint32_t max_pages,
                              const CheckBuffers& buffers) {
  device.WalkBlocks([&](uint32_t block) {
    if (!device.IdentifyBlock(block)) return false;
    device.AddressBlock(block);
    const int b = static_cast<int>(block);
    const int pages = scheme.BB_MarkGetNumPages(b);
    for (int k = 0; k < pages && uint32_t(k) < max_pages; ++k) {
      int page = 0;
      scheme.BB_MarkQueryPage(k, b, page, buffers.data, buffers.mask);
      if (!device.ComparePage(static_cast<uint32_t>(page), buffers.data, buffers.mask, buffers.results)) return false;
      const uint16_t v = scheme.BB_MarkAnalyzePageResult(k, b, buffers.results);
      if (((v >> 8) & device.ActiveSockets()) != 0) return false;
    }
    return true;
  });
}

void SchemeDriver::ReadTablePages(BadBlockMgr& scheme, SchemeDevice& device, uint64_t max_pages,
                                  uint16_t* const words[4]) {
  for (int i = 0; uint64_t(i) < max_pages && i < scheme.BB_TableGetNumPages(); ++i) {
    int block = 0, page = 0;
    scheme.BB_TableQueryPage(i, block, page);
    if (!device.ReadPage(static_cast<uint32_t>(block), static_cast<uint32_t>(page), words)) break;
    uint16_t* buffers[4] = {words[0], words[1], words[2], words[3]};
    if (scheme.BB_TableAnalyzeResult(i, buffers) == 0) break;
  }
}

SchemeDriver::Verdict SchemeDriver::SchemeVerdict(BadBlockMgr& scheme, SchemeDevice& device, uint8_t* table) {
  if (device.ActiveSockets() == 0) return kNoSocketLeft;
  return scheme.BB_GetBadBlockInfo(table) ? kSchemeTable : kNoSchemeTable;
}

void SchemeDriver::FillBadBlocks(BadBlockMgr& scheme, SchemeDevice& device, const uint8_t* table, uint32_t blocks,
                                 const std::function<void(uint32_t, bool)>& fill) {
  device.WalkBlocks([&](uint32_t block) {
    if (block >= blocks || table[block] == 0) return true;
    device.AddressBlock(block);
    fill(block, scheme.EraseBadBlockBeforeFillWithZeros());
    return true;
  });
}

int SchemeDriver::ForEachPreProgBlock(BadBlockMgr& scheme,
                                      const std::function<int(uint32_t, uint32_t, uint32_t*)>& each) {
  int r = 0;
  for (int e = 0; e < scheme.GetNumBlocksPreProg() && r == 0; ++e) {
    uint32_t phys[4] = {BadBlockMgr::kNoBlock, BadBlockMgr::kNoBlock, BadBlockMgr::kNoBlock, BadBlockMgr::kNoBlock};
    r = each(static_cast<uint32_t>(e), scheme.GetPreProgBlock(static_cast<uint32_t>(e), phys), phys);
  }
  return r;
}

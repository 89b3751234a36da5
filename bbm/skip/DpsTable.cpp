// The DPS boot table and the top-block table schemes.
#include "bbm/skip/DpsTable.h"

#include <cinttypes>
#include <cstring>

#include "codec/ByteOrder.h"
#include "framework/LM_Phapi.h"

namespace {
constexpr uint32_t kErrImageBuf = 552;
}  // namespace

namespace dps {

uint32_t Field(const uint8_t* page, uint32_t offset) { return bytes::LoadLE32(page + offset); }

void SetField(uint8_t* page, uint32_t offset, uint32_t value) { bytes::StoreLE32(page + offset, value); }

void ReadEntries(const uint8_t* page, uint32_t shift, Entry (&out)[kEntries]) {
  for (unsigned j = 0; j < kEntries; ++j) {
    out[j].kind = Field(page, EntryOffset(j, shift) + kEntryKind);
    out[j].block = Field(page, EntryOffset(j, shift) + kEntryBlock);
  }
}

uint32_t EntryBlock(const uint8_t* page, unsigned j, uint32_t shift) {
  return Field(page, EntryOffset(j, shift) + kEntryBlock);
}

void SetEntryBlock(uint8_t* page, unsigned j, uint32_t shift, uint32_t block) {
  SetField(page, EntryOffset(j, shift) + kEntryBlock, block);
}

uint32_t TopDown(const BadBlockMgr& mgr, unsigned dut, uint32_t value, uint32_t dev_blocks) {
  if (value >= dev_blocks) return value;
  const uint32_t good = mgr.NthGoodFromTop(dut, dev_blocks - 1 - value, 0, dev_blocks);
  return good == BadBlockMgr::kNoBlock ? 0 : good;
}

void CopyBlocks(const TableEngine& tables, const BadBlockMgr& mgr, unsigned dut, uint32_t (&blocks)[kCopies]) {
  const uint32_t placed = tables.Place([&](uint32_t b) { return !mgr.Listed(dut, b); }, blocks, kCopies);
  for (uint32_t j = placed; j < kCopies; ++j) blocks[j] = 0;
}

uint32_t CopyBlock(const BadBlockMgr& mgr, unsigned dut, unsigned copy, uint32_t dev_blocks) {
  if (copy >= kCopies) return 0;
  TableEngine tables;
  tables.Bind(kPlacement.In(0, dev_blocks));
  uint32_t blocks[kCopies];
  CopyBlocks(tables, mgr, dut, blocks);
  return blocks[copy];
}

}  // namespace dps

int DpsTableSkip::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  m_block_map.Translate(log, phys);
  return 0;
}

uint32_t DpsTableSkip::MapAt(unsigned dut, uint32_t log) const {
  return log < m_dev_blocks && m_block_map[dut] != nullptr ? m_block_map[dut][log] : BlockMap::kUnmapped;
}

void DpsTableSkip::InitializeTable() {
  const DpsTableLayout& l = *m_layout;
  if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks))
    RaiseF(kErrParam, l.line_map_memory, "No enough memory for the block map (4 x %" PRIu32 " bytes)",
           m_dev_blocks * static_cast<uint32_t>(sizeof(uint32_t)));
  SelectBlocks();
  m_tables.Bind(dps::kPlacement.In(0, m_dev_blocks).With(&TablePlacement::pages, l.slot_pages));

  const uint32_t workspace = m_flashapi_p->WorkspaceGet(&m_workspace_p);
  if (m_workspace_p == nullptr || workspace / kSlots < SlotBytes())
    RaiseF(kErrParam, l.line_workspace, "Host work area too small for the DPS tables (%" PRIu32 " of %" PRIu32 " bytes)",
           m_workspace_p == nullptr ? 0 : workspace, kSlots * SlotBytes());
  const uint64_t addr = uint64_t(m_block_bytes) * (m_dev_blocks - kTopBlocks);
  uint8_t* slot0 = Slot(0);
  if (m_dev_blocks < kTopBlocks || addr > UINT32_MAX ||
      m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &slot0, SlotBytes()) < SlotBytes())
    Raise(kErrImageBuf, l.line_image, "ImageBufGet Failed");
  if (m_tables.SignatureOf(Slot(0)) != 1) SignatureWrong();
  dps::ReadEntries(Slot(0), l.shift, m_dps_entry);
  ReportEntriesBeyondDevice();
}

// An entry naming a block the device does not have indexes no map: it keeps the image's value, and the log says so.
void DpsTableSkip::ReportEntriesBeyondDevice() {
  for (unsigned j = 0; j < dps::kEntries; ++j) {
    const dps::Entry& e = m_dps_entry[j];
    if (e.kind == dps::kKindUnused || e.block < m_dev_blocks) continue;
    char line[128] = "";
    TextAppend(line, sizeof line,
               "WARNNING! DPS table entry #%u names block #%" PRIu32 " beyond the %" PRIu32
               " device blocks, it is left unpatched\n",
               j, e.block, m_dev_blocks);
    m_flashapi_p->EvtLogPost(line);
  }
}

void DpsTableSkip::NewDevicesNotify() {
  BBMgr_Skip::NewDevicesNotify();
  if (m_workspace_p == nullptr) return;
  for (unsigned d = 0; d < kSockets; ++d) std::memcpy(Slot(d + 1), Slot(0), SlotBytes());
}

bool DpsTableSkip::BadBlocksReadNotify() {
  if (BBMgr_Skip::BadBlocksReadNotify()) return true;
  if (!m_block_map.Allocated() || m_workspace_p == nullptr) return false;
  const uint32_t n = m_dev_blocks;
  for (unsigned d = 0; d < kSockets; ++d) m_block_map.Clear(d);
  const uint32_t data_blocks = n > m_blk_bad_max ? n - m_blk_bad_max : 0;
  for (uint32_t log = 0; log < data_blocks; ++log) {
    BBMgr_Skip::BlockNumTranslate(log, m_phys, 0);
    for (unsigned d = 0; d < kSockets; ++d) m_block_map[d][log] = m_phys[d];
  }
  for (unsigned d = 0; d < kSockets; ++d) {
    uint32_t copies[dps::kCopies];
    dps::CopyBlocks(m_tables, *this, d, copies);
    for (uint32_t j = 0; j < kTopBlocks && j < n; ++j) m_block_map[d][n - 1 - j] = copies[j];
  }

  const uint32_t shift = m_layout->shift;
  for (unsigned d = 0; d < kSockets; ++d) {
    uint8_t* slot = Slot(d + 1);
    dps::SetField(slot, dps::kFieldGapBlock, MapAt(d, n - m_blk_bad_max - kTopBlocks));
    dps::SetField(slot, dps::kFieldBadCount, BadBlkListed(d));
    for (unsigned j = 0; j < dps::kEntries; ++j) {
      const uint32_t block = m_dps_entry[j].block;
      // A block the device does not have keeps its value: it indexes no map.
      if (m_dps_entry[j].kind == dps::kKindUnused || block >= n) continue;
      dps::SetEntryBlock(slot, j, shift, m_block_map[d][block]);
    }
    FinishCopy(slot, d);
  }
  return false;
}

int DpsTableSkip::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const bool table_page = blk >= m_dev_blocks - kTopBlocks && page < m_layout->slot_pages && m_workspace_p != nullptr;
  if (!table_page || m_layout->base_page_first) {
    const int result = BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
    if (!table_page) return result;
  }
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned d = 0; d < kSockets; ++d) data[d] = Slot(d + 1) + page * m_full_page_bytes;
  return 0;
}

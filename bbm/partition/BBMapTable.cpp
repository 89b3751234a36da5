// BB-map table pages: writer and reader.
#include "bbm/partition/BBMapTable.h"

#include <cstring>
#include <new>

#include "platform/Kernel.h"

BBMapTable::~BBMapTable() { delete[] m_accepted; }

bool BBMapTable::Setup(uint32_t dev_blocks, uint32_t main_bytes, uint32_t page_bytes) {
  m_dev_blocks = dev_blocks;
  m_main_bytes = main_bytes;
  m_page_bytes = page_bytes;
  m_sectors = page_bytes / kSectorBytes;
  const uint64_t per_page = BlocksPerPage();
  m_pages_per_copy = per_page == 0 ? 0 : static_cast<uint32_t>((uint64_t(dev_blocks) + per_page - 1) / per_page);
  delete[] m_accepted;
  m_accepted = nullptr;
  const uint64_t cells = uint64_t(BadBlockMgr::kSockets) * m_pages_per_copy * m_sectors;
  if (cells == 0) return true;
  m_accepted = new (std::nothrow) uint8_t[static_cast<size_t>(cells)]();
  return m_accepted != nullptr;
}

void BBMapTable::EntryOf(uint32_t block, uint32_t* page, uint32_t* byte) const {
  const uint64_t per_page = BlocksPerPage();
  *page = per_page == 0 ? 0 : static_cast<uint32_t>(block / per_page);
  const uint64_t in_page = per_page == 0 ? 0 : block % per_page;
  *byte = static_cast<uint32_t>((in_page / kBlocksPerSector) * kSectorBytes + (in_page % kBlocksPerSector) / 4);
}

void BBMapTable::Build(uint8_t* buf, uint32_t page, const BadBlockMgr::BadBlkTable* list, uint32_t entries) const {
  if (m_sectors == 0) return;
  for (uint32_t s = 0; s < m_sectors; ++s) {
    uint8_t* sector = buf + size_t(s) * kSectorBytes;
    std::memset(sector, 0xFF, kTableBytes);
    if (s == 1) sector[kSector1FlagAt] = 0x01;
    const uint64_t q = FirstBlock(page, s);
    if (q <= m_dev_blocks) {
      for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t b = list[i].block;
        if (b < q || b - q >= kBlocksPerSector) continue;
        const uint32_t at = static_cast<uint32_t>(b - q);
        sector[at / 4] = static_cast<uint8_t>(sector[at / 4] & ~(3u << (2 * (at % 4))));
      }
    }
    m_rs.Encode(sector, sector + kParityAt);
  }
}

void BBMapTable::Forget() {
  if (m_accepted != nullptr)
    std::memset(m_accepted, 0, size_t(BadBlockMgr::kSockets) * m_pages_per_copy * m_sectors);
}

bool BBMapTable::Analyze(unsigned dut, uint32_t page, const uint8_t* buf, uint8_t* bad_info) {
  if (m_accepted == nullptr || dut >= BadBlockMgr::kSockets || page >= m_pages_per_copy) return false;
  bool any = false;
  for (uint32_t s = 0; s < m_sectors; ++s) {
    const uint64_t q = FirstBlock(page, s);
    if (q >= m_dev_blocks) break;  // covers no device block
    const uint8_t* sector = buf + size_t(s) * kSectorBytes;
    uint8_t parity[codec::Gf1024RsEcc::kParityBytes];
    m_rs.Encode(sector, parity);
    if (std::memcmp(parity, sector + kParityAt, sizeof parity) != 0) {
      dbgwrite("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
      continue;
    }
    for (uint32_t x = 0; x < kTableBytes; ++x) {
      if (sector[x] == 0xFF) continue;
      for (uint32_t k = 0; k < 4; ++k) {
        if (((sector[x] >> (2 * k)) & 3u) == 3u) continue;
        const uint64_t b = q + 4 * x + k;
        if (b < m_dev_blocks) bad_info[b] = static_cast<uint8_t>(bad_info[b] | (1u << dut));
      }
    }
    Accepted(dut, page, s) = 1;
    any = true;
  }
  return any;
}

bool BBMapTable::Complete(unsigned dut) const {
  if (m_accepted == nullptr || dut >= BadBlockMgr::kSockets) return false;
  for (uint32_t p = 0; p < m_pages_per_copy; ++p)
    for (uint32_t s = 0; s < m_sectors && FirstBlock(p, s) < m_dev_blocks; ++s)
      if (!Accepted(dut, p, s)) return false;
  return true;
}

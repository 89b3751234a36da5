// The per-socket block map in host memory.
#include "bbm/BlockMap.h"

#include "bbm/HostTryAlloc.h"

bool BlockMap::Allocate(FlashProgAPI* api, uint32_t blocks) {
  if (Allocated()) return true;
  if (api == nullptr || blocks == 0 || blocks > UINT32_MAX / sizeof(uint32_t)) return false;
  if (m_map[0] == nullptr && m_map[1] == nullptr && m_map[2] == nullptr && m_map[3] == nullptr) {
    m_api = api;
    m_blocks = blocks;
  }
  for (unsigned d = 0; d < 4; ++d) {
    if (m_map[d] != nullptr) continue;
    m_map[d] = HostTryAllocOf<uint32_t>(m_api, m_blocks);
    if (m_map[d] == nullptr) return false;
    Clear(d);
  }
  return true;
}

void BlockMap::Release() {
  for (auto& map : m_map) {
    if (map != nullptr && m_api != nullptr) m_api->MemFree(map);
    map = nullptr;
  }
}

void BlockMap::Clear(unsigned dut) {
  if (m_map[dut] == nullptr) return;
  for (uint32_t k = 0; k < m_blocks; ++k) m_map[dut][k] = kUnmapped;
}

// A scheme's per-socket logical-to-physical block map in host memory.
#pragma once
#include <cstdint>

#include "ProgAPI.h"

// A scheme's per-socket logical-to-physical block map: one physical block per device block and socket, in host
// memory, kUnmapped until the scheme builds it. Allocated once; returned to the host by Release or destruction.
class BlockMap {
 public:
  static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

  BlockMap() = default;
  BlockMap(const BlockMap&) = delete;
  BlockMap& operator=(const BlockMap&) = delete;
  ~BlockMap() { Release(); }

  // Takes the arrays not yet held from the host (blocks entries each, all kUnmapped); false when the host refused
  // one (the arrays already taken stay). A later call with arrays held keeps them.
  bool Allocate(FlashProgAPI* api, uint32_t blocks);
  void Release();
  bool Allocated() const {
    return m_map[0] != nullptr && m_map[1] != nullptr && m_map[2] != nullptr && m_map[3] != nullptr;
  }
  uint32_t Blocks() const { return m_blocks; }
  void Clear(unsigned dut);  // every entry of the socket kUnmapped
  uint32_t* operator[](unsigned dut) { return m_map[dut]; }
  const uint32_t* operator[](unsigned dut) const { return m_map[dut]; }
  // phys[d] = map[d][log]; kUnmapped beyond the map or for a socket without one.
  void Translate(uint32_t log, uint32_t* phys) const {
    for (unsigned d = 0; d < 4; ++d) phys[d] = m_map[d] != nullptr && log < m_blocks ? m_map[d][log] : kUnmapped;
  }

 private:
  FlashProgAPI* m_api = nullptr;
  uint32_t m_blocks = 0;
  uint32_t* m_map[4] = {nullptr, nullptr, nullptr, nullptr};
};

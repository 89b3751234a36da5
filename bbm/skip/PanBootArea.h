// The PAN boot-area layout (schemes 127 and 169): only a boot area of A blocks at the start of the chip is
// written, the image in its lower A - R blocks, the upper R blocks a reserve. A bad block of the lower part is not
// skipped: per socket the k-th of them (from 0) is replaced by the k-th good reserve block counted down from block
// A - 1, so every good block of the lower part keeps its number. Nothing on the chip records the replacements.
//
//   A, R from the page geometry (kBootAreas); no row: 40 "Device with these parameters is not found in table" at
//   the scheme's line, from its constructor (FindBootArea). The replacement maps on the module's heap.
//   ReadAllowance the scheme's own parameters, after the base's Initialize and before the selection
//   OverLimit     the scheme's own limit check: true with the event-log line when the socket is to be reported
//                 (failed once, none for a socket that is out already)
//   a socket without enough good reserve blocks: 40 "Too many bad blocks in Device" at the scheme's line, unless
//   it is out (reported now or before): its blocks without a replacement stay unmapped there
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bbm/Scheme.h"

class PanBootArea : public BadBlockMgr {
 public:
  struct BootArea {
    uint32_t main_words;
    uint32_t pages_per_blk;
    uint32_t blocks;   // A
    uint32_t reserve;  // R
  };
  static constexpr BootArea kBootAreas[] = {
      {512, 32, 1024, 32},
      {2048, 64, 512, 32},
      {4096, 64, 256, 16},
  };
  static constexpr uint16_t kLineAreaBeyond = 212;

  using BadBlockMgr::BadBlockMgr;

  // The base's Initialize, the scheme's ReadAllowance, then the selection: blocks A - R .. N - 1 are never
  // written (no commit).
  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;  // min(I, A - R)
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  bool BadBlocksReadNotify() override;

  uint32_t BootAreaBlocks() const { return m_boot_area_blocks; }
  uint32_t BootAreaReserve() const { return m_boot_area_reserve; }

 protected:
  // A and R of this geometry, and the four maps; raises at line_not_found when the table has no row.
  void FindBootArea(uint16_t line_not_found, uint16_t line_too_many);
  virtual void ReadAllowance() {}
  virtual bool OverLimit(unsigned d, char* line, size_t size) = 0;

  uint32_t m_boot_area_blocks = 0;
  uint32_t m_boot_area_reserve = 0;

 private:
  void MapSocket(unsigned d, bool out);

  std::unique_ptr<uint32_t[]> m_boot_map[kSockets];
  uint16_t m_line_too_many = 0;
};

// The Monahans relocation layout: every logical block on the block of its number, a bad block on its replacement
// by the Monahans rule (bbm/filesystem/MonahansRelocTable.h) counted down from "MON: Next Block of Reserved Area",
// and per socket the relocation table in the last page of block 0 with a code per 512 bytes in the spare area.
// The top R blocks, and the R blocks below `next` when it lies inside the device, are not programmed.
//
// A socket is assigned only by a completed assignment: one that is out of the operation, or reported (more bad
// blocks than R, no block left to count down to, a programmed block's replacement below the reserved area), gets no
// table page, and its listed blocks are unmapped (0xFFFFFFFF).
#pragma once
#include <cstdint>

#include "bbm/Scheme.h"
#include "bbm/filesystem/FsFamily.h"
#include "bbm/filesystem/MonahansRelocTable.h"

class MonahansFamily : public FsFamily {
 public:
  // Lines the host receives.
  static constexpr uint16_t kLineLargePage = 101;
  static constexpr uint16_t kLineReservedMissing = 106;
  static constexpr uint16_t kLineReservedRange = 108;
  static constexpr uint16_t kLineTableSpace = 111;
  static constexpr uint16_t kLineNextBelow = 131;
  static constexpr uint16_t kLineCodeSpace = 136;
  static constexpr uint16_t kLineMemory = 152;
  static constexpr uint16_t kLinePageRange = 301;
  static constexpr uint16_t kLineTranslate = 372;

  static constexpr uint32_t kDefaultReserved = 16;
  static constexpr uint32_t kLargePageSpareBytes = 64;
  static constexpr uint32_t kFfPages = 24;  // the last pages of block 0: the table page and those below it

  static constexpr FsLayout kLayout{};  // the reserve: "MON: Number of Reserved blocks" (ReservedStart)

  static constexpr ParamRecord kReserved{"MON: Number of Reserved blocks", kParamMissedFeature, kLineReservedMissing,
                                         kRangeOverRange, kLineReservedRange, nullptr, kDefaultReserved};
  static constexpr ParamRecord kSpareArea{"Spare area"};
  static constexpr ParamRecord kForceFf{"MON: Force filling FF to reserved bad block tables"};
  static constexpr ParamRecord kNextReserved{"MON: Next Block of Reserved Area", kParamOptional, 0,
                                             kRangeInvalidSetting, kLineNextBelow,
                                             ", below 'MON: Number of Reserved blocks'"};

  template <class... Args>
  explicit MonahansFamily(Args... args) : FsFamily(args...), m_next_reserved_block(m_dev_blocks) {
    m_table.Bind(MonahansRelocTable::PlacementFor(m_pages_per_blk));
  }
  ~MonahansFamily() override;

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override { return BlockNumTranslate(log, phys, 0); }
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
  // The start block is accepted and not used.
  virtual int BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start);

 protected:
  // The code bytes of one 512-byte sector of the table page, stored at `at` in the spare area.
  virtual void SectorCode(const uint8_t* sector, uint8_t* at) const;
  // Options of the code, read between "Spare area" and the table options.
  virtual void ReadCodeOptions() {}
  // The replacements and table page of every active socket.
  bool MapSockets() override;
  // The table page: the last page of block 0, the socket's table with the image's bytes behind it.
  bool IsMapPage(uint32_t blk, uint32_t page) const override { return m_table.Holds(blk, page); }
  uint8_t* MapPage(unsigned s, uint32_t blk, uint32_t page, const uint8_t* image) override;
  // Steps of Initialize a layout on this family shares: the next block of the reserved area from its record
  // (553 at the record's range line below R), the reserved blocks withheld from programming (the top R, and
  // [next - R, next) inside the device), and each socket's replacement array and table page (553 "No Enough memory
  // allocated\n" at line).
  void ReadNextReserved(const ParamRecord& next);
  void WithholdReserve();
  void AllocateSocketBuffers(uint16_t line);
  // The first block of the reserved area that counts for the table and the replacements.
  uint32_t ReservedStart() const { return m_next_reserved_block - m_reserved_blocks; }

  uint32_t m_reserved_blocks = kDefaultReserved;
  uint32_t m_next_reserved_block;
  uint8_t m_update_ecc = 0;
  uint8_t m_force_ff_tables = 0;
  uint32_t* m_repl_blocks[kSockets] = {};
  uint8_t* m_table_page[kSockets] = {};

 private:
  TableEngine m_table;
  // One socket's replacements and table page; false when it was reported (stop: the host's answer was 0).
  bool Assign(unsigned s, bool* stop);
};

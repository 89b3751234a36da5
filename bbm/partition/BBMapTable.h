// BB-map table pages: a socket's bad blocks, two bits per block (11 good, 00 bad), in 528-byte sectors of a page.
// Sector s of table page p holds the blocks p * 4 * main bytes + 2048 s .. + 2047 in its bytes 0..511 (byte x,
// bits 2k and 2k + 1: block + 4x + k); sector 0 carries the signature in bytes 514..517, sector 1 the byte 0x01 at
// 512, every sector the GF(2^10) Reed-Solomon parity of its 512 table bytes in 518..527. Every other byte of the
// page keeps the image's.
//
// The signature is the placement's (BBMgr_MixedStyleMPF::kCopies): the reader is handed the pages that carry it
// and takes each sector that covers device blocks on its parity alone; a socket's table is complete when every
// such sector of every table page passed at least once.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "codec/ReedSolomon.h"

class BBMapTable {
 public:
  static constexpr uint32_t kSectorBytes = 528;
  static constexpr uint32_t kTableBytes = 512;
  static constexpr uint32_t kBlocksPerSector = 2048;
  static constexpr uint32_t kSector1FlagAt = 512;
  static constexpr uint32_t kSignatureAt = 514;
  static constexpr uint32_t kParityAt = 518;

  BBMapTable() = default;
  ~BBMapTable();
  BBMapTable(const BBMapTable&) = delete;
  BBMapTable& operator=(const BBMapTable&) = delete;

  // The device's geometry; false when the reader's record of accepted sectors cannot be had.
  bool Setup(uint32_t dev_blocks, uint32_t main_bytes, uint32_t page_bytes);
  uint32_t Sectors() const { return m_sectors; }
  // Pages of one table copy: ceil(device blocks / (4 * main bytes)).
  uint32_t PagesPerCopy() const { return m_pages_per_copy; }
  // The pages the writer turns into table pages: p * 4 * main bytes <= device blocks.
  bool IsTablePage(uint32_t page) const { return uint64_t(page) * BlocksPerPage() <= m_dev_blocks; }
  uint64_t BlocksPerPage() const { return uint64_t(4) * m_main_bytes; }
  // Where the entry of a device block lies: its table page and the byte of that page.
  void EntryOf(uint32_t block, uint32_t* page, uint32_t* byte) const;

  // The sectors of page p of a table block, built in place over the image page in buf (the device's byte order
  // already; the signature is written by the placement).
  void Build(uint8_t* buf, uint32_t page, const BadBlockMgr::BadBlkTable* list, uint32_t entries) const;

  // ---- Reading ----
  void Forget();  // a new scan: nothing accepted
  // Table page p read from socket dut (page bytes in buf, its signature found): each accepted sector's bad blocks
  // set bit dut in bad_info (one byte per device block). True when any sector of the page was accepted.
  bool Analyze(unsigned dut, uint32_t page, const uint8_t* buf, uint8_t* bad_info);
  bool Complete(unsigned dut) const;

 private:
  uint8_t& Accepted(unsigned dut, uint32_t page, uint32_t sector) const {
    return m_accepted[(uint64_t(dut) * m_pages_per_copy + page) * m_sectors + sector];
  }
  uint64_t FirstBlock(uint32_t page, uint32_t sector) const {
    return uint64_t(page) * BlocksPerPage() + uint64_t(kBlocksPerSector) * sector;
  }

  codec::Gf1024RsEcc m_rs;
  uint32_t m_dev_blocks = 0;
  uint32_t m_main_bytes = 0;
  uint32_t m_page_bytes = 0;
  uint32_t m_sectors = 0;
  uint32_t m_pages_per_copy = 0;
  uint8_t* m_accepted = nullptr;  // [socket][page][sector], 1 once a copy of that sector passed
};

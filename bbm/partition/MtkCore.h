// What the MTK layouts share: each socket's block map, built at each scan from the bad-block lists; the scan's
// bad-block count check; a socket failed with its map cleared; and the pages patched per socket (boot header,
// partition lists, super block table, pattern pages) with a fresh spare of the MTK codes (codec/MtkSpareEcc).
// A layout gives the file-system area its count check covers, maps one socket and patches one page.
#pragma once
#include <cstdint>

#include "bbm/BlockMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"
#include "codec/MtkSpareEcc.h"

// The page fields the MTK layouts share, written byte by byte into a page buffer.
namespace mtk_page {
constexpr uint32_t kBootEntries = 6;
// The boot header's six u16 block entries, eight times: at 50 + 64g, g = 0..7.
void PutBootEntries(uint8_t* buf, const uint16_t (&entries)[kBootEntries]);
// The pattern page's value, u32 at bytes 64 and 320.
void PutPatternValue(uint8_t* buf, uint32_t value);
// A four-character record tag ("ENFB", "RESB").
void PutTag(uint8_t* at, const char* tag);
// The FOTA header page's 31 characters at byte 0 (no terminator).
void PutFotaHeader(uint8_t* buf);

// The partition list page: ten 16-byte records from byte 8 (the block, then a tag at 4), the count at 160.
constexpr uint32_t kListRecords = 10;
constexpr uint32_t kListCountAt = 160;
inline uint8_t* ListRecord(uint8_t* buf, uint32_t r) { return buf + 8 + 16 * r; }

// The super block table: slots 0..9 of 12 bytes at 8, 16 bytes at 128 (0xFF unless a layout puts a record
// there), slots 10..13 at 144, zeros from 192 to the sum of the 67 words before it at 268.
constexpr uint32_t kSuperSlots = 14;
constexpr uint32_t kSuperSpareAt = 128;
// Slot s: the first and last block of a partition and the last of its reservation (first + max_blocks - 1, or
// the last block without one). An unused slot is all zeros (first = last = 0, max_blocks = 0).
void PutSuperSlot(uint8_t* buf, uint32_t s, uint32_t first, uint32_t last, uint32_t max_blocks);
void PutSuperSpare(uint8_t* buf);  // bytes 128..143 0xFF
void PutSuperSum(uint8_t* buf);    // zeros from 192, the sum at 268
}  // namespace mtk_page

// The file-system area the scan's count check covers: `regions` regions of 256 blocks from block `first`, which
// hold `logical` data blocks. Not counted: only the whole list is checked against the reserve.
struct MtkCountedArea {
  bool counted;
  uint32_t first;
  uint32_t regions;
  uint32_t logical;
};

class MtkCore : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kRegionBlocks = 256;
  static constexpr uint32_t kRegionSlots = 244;  // data slots of a region without bad blocks
  static constexpr uint32_t kPatternBias = 12;   // the pattern page's value: bad blocks of the region + 12
  static constexpr uint32_t kFotaPages = 3;      // header, super block table, partition list

  template <class... Args>
  explicit MtkCore(Args... args) : BBMgr_Qualcomm(args...) {}
  ~MtkCore() override;

  uint32_t NumBlocksProgGet() override;  // N - B
  // The count check, then each socket mapped (MapSocket) unless the scan gave it up.
  bool BadBlocksReadNotify() override;

  const BlockMap& Map() const { return m_block_map; }

 protected:
  // ---- What a layout gives ----
  virtual MtkCountedArea CountedArea() const = 0;
  // Before the sockets are mapped (the count check passed on every socket the host kept).
  virtual void BeforeMapping() {}
  // Maps socket d; true when the host answered a failure with stop.
  virtual bool MapSocket(unsigned d) = 0;
  virtual void AfterMapping() {}
  // Socket d's placement back to nothing: its map cleared (a layout clears what it keeps beside the map too).
  virtual void ClearPlacement(unsigned d) { m_block_map.Clear(d); }
  // Writes the fields and the spare of a patched page into buf (socket d's copy of the image page).
  virtual void PatchPage(uint32_t kind, uint32_t arg, unsigned d, uint32_t blk, uint32_t page, uint8_t* buf) = 0;
  // The spare codes of a patched page; special: a pattern, map or super-block-style page with its value.
  virtual void WriteSpare(uint8_t* buf, bool special, int32_t value) const = 0;
  // The FOTA pages' tables, where a layout has them.
  virtual void WriteSuperBlock(unsigned d, uint8_t* buf) const {}
  virtual void WriteFotaList(unsigned d, uint8_t* buf) const {}

  // The page geometry the MTK spare codes need (a main area of 512 bytes or more and a spare that holds the
  // codes); otherwise 553 at line.
  void RequireMtkGeometry(uint16_t line) const;

  // ---- The scan ----
  // Gives socket d up for this scan (its placement cleared) and fails it through FailSocket (event-log line,
  // then the host's report: READ, 1 << d, address 0, data 1), once per operation and only while it is active.
  // True when the host answered 0.
  bool FailPlacement(unsigned d, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // True when the scan gave socket d up (failed, or met a failure while out).
  bool GivenUp(unsigned d) const { return (m_given_up & (1u << d)) != 0; }
  // map[d][log]; kUnmapped for a block outside the map.
  uint32_t MapAt(unsigned d, uint32_t log) const;
  // The operator's socket number of DUT d.
  static int SocketOf(unsigned d) { return static_cast<int>(SocketNumChange(d + 1)); }

  // ---- The pages ----
  // FOTA page fota_page (below kFotaPages) of socket d: the header (the image's spare stays), the super block
  // table or the partition list, each of the last two with a fresh spare.
  void PatchFotaPage(unsigned d, uint32_t fota_page, uint8_t* buf) const;
  // A region's pattern page: its bad blocks + kPatternBias as the value, in the page and in the spare.
  void PatchPatternPage(uint8_t* buf, uint32_t bad_in_region) const;
  // Each socket whose block blk is mapped gets its own copy of image (pair-swapped on a 16-bit device when
  // swap_pairs, around PatchPage); the others get none.
  void PatchSockets(uint32_t kind, uint32_t arg, uint32_t blk, uint32_t page, const uint8_t* image, bool swap_pairs,
                    DATA_MODE_E& mode, uint8_t** data);
  // The spare codes of a patched page (version 2 or 1).
  void WriteMtkSpare(uint8_t* buf, bool version2, bool special, int32_t value, const codec::MtkSpecialForm& form) const;
  // The bytes of each pair swapped on a 16-bit device.
  void SwapPairs(uint8_t* buf, uint32_t n) const;
  void AllocatePageBuffers(uint16_t line);

  BlockMap m_block_map;                // host memory
  uint8_t* m_page_buf[kSockets] = {};  // heap

 private:
  // The whole list against the reserve, then the file-system area's bad blocks against its spare slots; true
  // when the host answered a failure with stop.
  bool TooManyBadBlocks();

  uint16_t m_given_up = 0;  // sockets the scan gave up
};

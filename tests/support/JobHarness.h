// End-to-end jobs of this device's algorithm on the simulated programmer, run in-process through the module's
// entry points, with per-socket expectations on the chips and the invariants of every socket checked after each
// Run and again at TearDown (each violation is reported once).
//
//   class MyJob : public JobHarness {};
//   TEST_F(MyJob, ProgramsAroundBadBlocks) {
//     job::Setup s;
//     s.scheme = 1;                                 // Skip Bad Blocks
//     s.bad[2] = {{5}, {9000, 3}};                  // DUT 2: block 5 marked on page 0, 9000 on pages 0 and 1
//     s.image = job::Image(0, 8).Spare(1, 0, 4, 0x12).Blank(3, 5);
//     Start(s);
//     EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
//     for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut));
//     EXPECT_TRUE(ReadOutIsImage());
//   }
//
// Sockets are DUT indices 0..3 throughout (host socket 4 - dut), as in prog.Chip and the module's masks.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlgoFixture.h"
#include "BlockRanges.h"
#include "UserParams.h"
#include "sim/JobRunner.h"

namespace job {

constexpr uint32_t kPages = sim::NandGeometry::kPagesPerBlock;
constexpr uint32_t kPageBytes = sim::NandGeometry::kPageBytes;
constexpr uint32_t kMainBytes = sim::NandGeometry::kMainBytes;
constexpr uint64_t kBlockBytes = uint64_t(kPages) * kPageBytes;
constexpr uint8_t kReadFill = sim::SimHost::kAllocFill;  // the read window before a read (fresh host memory)

// A factory-bad block: a mark byte at spare byte 0 of page 0 (pages bit 0) and/or page 1 (bit 1).
struct BadBlock {
  uint32_t block;
  uint8_t pages = 1;
  uint8_t value = 0x00;
};

// A factory mark at any column of any page (the block counts as factory-bad).
struct Mark {
  uint32_t block;
  uint32_t page;
  uint32_t column;
  uint8_t value;
};

// The host's image: logical blocks [first, first + blocks), page p of block b at image offset
// (b * 64 + p) * 2112. Main area stamped with (block, page) and a fill of block, page and byte; spare 0xFF.
class Image {
 public:
  Image() = default;
  Image(uint32_t first_blk, uint32_t blocks);
  Image& Spare(uint32_t blk, uint32_t page, uint32_t pos, uint8_t value) {
    return Byte(blk, page, kMainBytes + pos, value);
  }
  Image& Byte(uint32_t blk, uint32_t page, uint32_t column, uint8_t value);
  Image& Blank(uint32_t blk, uint32_t page);  // the whole page 0xFF

  uint32_t First() const { return m_first; }
  uint32_t Blocks() const { return m_blocks; }
  bool Holds(uint32_t blk) const { return blk >= m_first && blk - m_first < m_blocks; }
  const uint8_t* Page(uint32_t blk, uint32_t page) const;    // null outside the image
  uint64_t Offset() const { return m_first * kBlockBytes; }  // image offset of the first byte
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  uint8_t* At(uint32_t blk, uint32_t page, uint32_t column);
  uint32_t m_first = 0;
  uint32_t m_blocks = 0;
  std::vector<uint8_t> m_bytes;
};

// What a test declares allowed, as DUT masks.
struct Allow {
  uint8_t reprogram = 0;         // pages programmed more than once since their last erase
  uint8_t bad_block_writes = 0;  // programs into factory-bad blocks (their pages' 0x00 fills need none)
  uint8_t refusals = 0;          // cycles and operations the chip refuses or counts as out of protocol
};

// Where a scheme places logical block log on one DUT, given which of the DUT's blocks are factory-bad; kNowhere
// when the block gets no data there. The placements of the schemes whose translation is plain (the same block,
// or the log-th good block) are known; a test of another scheme gives its own (Setup::placement) or registers it.
using Placement = std::function<uint32_t(uint32_t log, const std::function<bool(uint32_t)>& factory_bad)>;
constexpr uint32_t kNowhere = 0xFFFFFFFFu;
Placement SamePlace();  // the block itself
Placement SkipPlace();  // the log-th good block counting from 0
// Logical blocks below data_end on the log-th good block; top_first .. top_end - 1 counted down from the top of
// the chip (top_end - 1 on the highest good block, top_end - 2 on the next, ...); every other block nowhere.
Placement TopBlocksPlace(uint32_t data_end, uint32_t top_first, uint32_t top_end);
// The placement registered for a scheme; empty when none is.
Placement PlacementOf(uint32_t scheme);
void RegisterPlacement(uint32_t scheme, Placement placement);

struct Setup {
  uint32_t scheme = 1;  // "Bad block handling type": 0 None, 1 Skip Bad Blocks, others from the registry
  Placement placement;  // where the scheme places the image; empty: the scheme's registered one
  kit::Params params;  // further user parameters
  uint8_t populated = 0xF;                               // DUTs that hold a chip (and are enabled)
  bool accelerated = false;                              // the FPGA with the sequence machine
  std::array<std::vector<BadBlock>, 4> bad;              // by DUT
  std::array<std::vector<Mark>, 4> marks;                // by DUT
  std::array<sim::NandFaults, 4> chip_faults;            // by DUT
  sim::SmFaults sm_faults;
  Image image;  // the operations' window; also the host's image (size, ImageBufGet) when it starts at block 0
  std::optional<std::vector<uint32_t>> select;        // the host's program/verify/blank selection; else all
  std::optional<std::vector<uint32_t>> erase_select;  // the erase selection; else all
  std::vector<uint8_t> fail_answers;                  // the host's answers to failure reports, in order
  uint8_t default_fail_answer = 1;                    // once those are used up (1: go on without the sockets)
  // A stop request at the stop_at_check-th event check (from 1) of the first operation named stop_in, or of
  // the job when stop_in is empty; 0: none. Counted over the operations the harness runs.
  uint64_t stop_at_check = 0;
  std::string stop_in;
  std::optional<unsigned> read_dut;  // the single-socket port's DUT; else the lowest populated host socket
  Allow allow;
};

// (logical block, physical device block) pairs.
using BlockMap = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace job

class JobHarness : public AlgoFixture {
 protected:
  void TearDown() override;

  // ---- Set-up: sockets, marks, faults, parameters, image, selections, host answers; a fresh algorithm. Anything
  // else (FPGA stuck bits, allocation refusals, ...) goes straight to prog. A test may run without Start
  // (scheme 1, no image). ----
  void Start(const job::Setup& setup);
  job::Allow& Allowed() { return m_setup.allow; }
  void SetReadDut(unsigned dut);

  // ---- Run: Initialize once, then the operations in order ("powerup", "id", "blank", "erase", "program",
  // "verify", "read", "protect", "powerdown"); every one runs, each recorded. Success when each returned 0
  // (id: true) without raising. The invariants are checked afterwards. ----
  ::testing::AssertionResult Run(const std::vector<std::string>& ops);
  const std::vector<sim::OperationOutcome>& Ran() const { return m_ran; }
  const sim::CallResult& Result(const std::string& op) const;  // of the latest run of op

  // ---- Expectations ----
  // Where logical block log lands on the DUT, from the set-up's placement or the scheme's registered one.
  uint32_t PhysOf(unsigned dut, uint32_t log) const;
  job::BlockMap Map(unsigned dut) const;  // the image's blocks the host has selected
  ::testing::AssertionResult ImageAt(unsigned dut) { return ImageAt(dut, Map(dut)); }
  ::testing::AssertionResult ImageAt(unsigned dut, const job::BlockMap& map);  // main and spare, byte for byte
  ::testing::AssertionResult Erased(unsigned dut, const std::vector<uint32_t>& blocks);
  ::testing::AssertionResult MarksIntact();  // the mark bytes the set-up wrote, on every DUT
  ::testing::AssertionResult ReadOutIsImage() const;
  const std::vector<uint8_t>& ReadOut() const { return m_read; }

  // ---- Invariants, checked after every Run and at TearDown (after the destroy), each violation reported once:
  // on every socket no page programmed twice since its last erase, no program into a factory-bad block (a 0x00
  // fill of its pages, at every scan, is the layout's and neither a program there nor a second one), none of
  // the chip's refusal counters moved (busy, sequence, unknown command, both dies selected, row beyond the die,
  // short address, column overrun, command before the reset, write protect), unless Allow names the socket; no
  // host fault. Program and verify leave the image window as it was. AlgoFixture checks host memory after the
  // destroy. ----
  void CheckInvariants(const std::string& when = std::string());  // when: for the messages

  job::Setup m_setup;

 private:
  struct Seen {
    sim::NandStats stats;
    std::set<std::array<uint32_t, 3>> reprogrammed;  // block, page, erase count
    std::set<uint32_t> bad_written;
  };
  sim::CallResult Call(const std::string& op);
  ImagePageInfo Window(uint8_t* bytes) const;

  std::vector<sim::OperationOutcome> m_ran;
  bool m_initialized = false;
  bool m_read_ran = false;
  bool m_stop_armed = false;
  uint64_t m_checks = 0;  // the host's event checks during the harness's operations
  std::vector<uint8_t> m_window;
  std::vector<uint8_t> m_read;
  std::array<Seen, 4> m_seen;
  size_t m_host_faults_seen = 0;
};

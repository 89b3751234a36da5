// Compares everything two simulated programmers show after the same accesses: clock, FPGA counts and storage, the
// access log, bus cycles and the chips' counters and pages.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/Programmer.h"

namespace simstate {

// pages: the pages 0..pages-1 of block whose contents and program counts are compared on every chip.
inline void ExpectSameEndState(const sim::Programmer& a, const sim::Programmer& b, uint32_t block, uint32_t pages) {
  using sim::FpgaModel;
  // EXPECT checks carry on after a mismatch, so one run can list several differing counters.
  EXPECT_EQ(a.clock.NowNs(), b.clock.NowNs());
  EXPECT_EQ(a.fpga.Reads(), b.fpga.Reads());
  EXPECT_EQ(a.fpga.Writes(), b.fpga.Writes());
  EXPECT_EQ(a.fpga.Generation(), b.fpga.Generation());
  EXPECT_EQ(a.hardware.Accesses(), b.hardware.Accesses());
  EXPECT_EQ(a.hardware.AccessesWhileMasked(), b.hardware.AccessesWhileMasked());
  EXPECT_EQ(a.bus.WriteCycles(), b.bus.WriteCycles());
  EXPECT_EQ(a.bus.ReadCycles(), b.bus.ReadCycles());
  EXPECT_EQ(a.bus.LatchConflicts(), b.bus.LatchConflicts());
  EXPECT_EQ(0, std::memcmp(a.fpga.PageWords(), b.fpga.PageWords(), FpgaModel::kRegisterPageBytes))
      << "register page (data latches, compare value and mask)";
  for (unsigned buffer = 0; buffer < FpgaModel::kBufferCount; ++buffer)
    EXPECT_EQ(0, std::memcmp(a.fpga.BufferWords(buffer), b.fpga.BufferWords(buffer), FpgaModel::kBufferBytes))
        << "buffer " << buffer;
  // Only the number of faults is compared, not what they say.
  EXPECT_EQ(a.hardware.Faults().size(), b.hardware.Faults().size());
  const std::vector<sim::FpgaAccess>& la = a.fpga.AccessLog();
  const std::vector<sim::FpgaAccess>& lb = b.fpga.AccessLog();
  // ASSERT returns from this function here, which keeps lb[i] in range below; the chip checks are
  // then skipped too.
  ASSERT_EQ(la.size(), lb.size());
  for (size_t i = 0; i < la.size(); ++i) {
    EXPECT_TRUE(la[i].seq == lb[i].seq && la[i].time_us == lb[i].time_us && la[i].offset == lb[i].offset &&
                la[i].width == lb[i].width && la[i].write == lb[i].write && la[i].value == lb[i].value &&
                la[i].irq_masked == lb[i].irq_masked)
        << "log entry " << i;
  }
  for (unsigned dut = 0; dut < 4; ++dut) {
    SCOPED_TRACE(dut);
    const sim::NandChip* ca = a.Chip(dut);
    const sim::NandChip* cb = b.Chip(dut);
    // Both programmers must have a chip in the socket or both lack one. The null test on ca alone
    // then covers cb as well.
    ASSERT_EQ(ca == nullptr, cb == nullptr);
    if (ca == nullptr) continue;
    // memcmp also sees padding bytes, so NandStats must consist of counters without gaps. A size
    // that is not a whole number of 64-bit words fails to compile.
    static_assert(sizeof(sim::NandStats) % sizeof(uint64_t) == 0, "counters only");
    EXPECT_EQ(0, std::memcmp(&ca->Stats(), &cb->Stats(), sizeof(sim::NandStats))) << "chip counters";
    for (uint32_t page = 0; page < pages; ++page) {
      EXPECT_EQ(ca->Page(block, page), cb->Page(block, page)) << "page " << page;
      // Equal contents do not prove equal history: a page programmed twice with the same bytes
      // looks the same, so the count is compared separately.
      EXPECT_EQ(ca->ProgramCount(block, page), cb->ProgramCount(block, page)) << "page " << page;
    }
  }
}

}  // namespace simstate

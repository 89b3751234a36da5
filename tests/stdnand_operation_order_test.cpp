// The host's operations in an order of its own: the chip operations before a power-up has scanned the chips,
// and the operations that follow a program ended by a mark in the image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"

namespace stdnand_operation_order_test {

const RaisedError kNotScanned{32, 212, "stdnand", "no bad block scan: power up first"};
const std::vector<std::string> kChipOps = {"erase", "blank", "program", "verify", "read"};

class OperationOrder : public JobHarness {
 protected:
  // What the chips counted so far: commands, page reads, programs, erases per DUT.
  std::vector<uint64_t> Counts() {
    std::vector<uint64_t> counts;
    for (unsigned dut = 0; dut < 4; ++dut) {
      const sim::NandStats& st = prog.Chip(dut)->Stats();
      counts.insert(counts.end(), {st.commands, st.page_reads, st.programs, st.erases});
    }
    return counts;
  }
  void Fresh(const job::Setup& s) {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
    Start(s);
  }
};

// Until a power-up has run to its end since the last Initialize the table of factory-bad blocks says nothing:
// every chip operation is refused before it reaches a chip, whatever the power-up before it did.
TEST_F(OperationOrder, ChipOperationsWaitForACompletedPowerUp) {
  struct Case {
    const char* name;
    std::function<void(job::Setup&)> setup;
    std::function<void()> before;  // after Initialize
    bool refused;
  };
  const Case cases[] = {
      {"before any power-up", [](job::Setup&) {}, [] {}, true},
      {"after a power-up that raised at its reset",
       [](job::Setup& s) {
         s.chip_faults[2].stuck_busy_after = 0;
         s.fail_answers = {0};
       },
       [this] {
         Run({"powerup"});
         EXPECT_EQ(Result("powerup").message, "Unknown error calling ResetDie");
       },
       true},
      {"after a power-up the host stopped in its scan",
       [](job::Setup& s) {
         s.chip_faults[2].stuck_busy_after = 100;
         s.default_fail_answer = 0;
       },
       [this] {
         Run({"powerup"});
         EXPECT_EQ(Result("powerup").message, "Unknown error calling BadBlockMemUpdate");
       },
       true},
      {"after a power-up that raised once its scan was done",
       [](job::Setup& s) {
         s.bad[0] = {{0}};  // block 0 bad: the scheme refuses the socket, the host answers stop
         s.fail_answers = {0};
       },
       [this] {
         Run({"powerup"});
         EXPECT_EQ(Result("powerup").message, "unexpected number or position of bad blocks see eventlog");
       },
       true},
      {"after a power-down", [](job::Setup&) {}, [this] { EXPECT_TRUE(Run({"powerup", "powerdown"})); }, true},
      {"after an Initialize that followed a power-up", [](job::Setup&) {},
       [this] {
         EXPECT_TRUE(Run({"powerup"}));
         EXPECT_TRUE(Init().Ok());
       },
       true},
      {"after a power-up", [](job::Setup&) {}, [this] { EXPECT_TRUE(Run({"powerup"})); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job::Setup s;
    s.bad[1] = {{5}};
    s.image = job::Image(0, 8);
    s.select = std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7};  // the blank check's blocks as well
    c.setup(s);
    Fresh(s);
    Run({});  // Initialize
    c.before();
    // A refused operation changes nothing: each of them meets the state the case left.
    for (const std::string& op : kChipOps) {
      SCOPED_TRACE(op);
      const std::vector<uint64_t> counts = Counts();
      Run({op});
      if (!c.refused) {
        EXPECT_TRUE(Result(op).Ok()) << Result(op).message;
        EXPECT_NE(Counts(), counts) << "the operation reached the chips";
        continue;
      }
      EXPECT_EQ(ErrorOf(Result(op)), kNotScanned);
      EXPECT_EQ(Counts(), counts) << "no chip touched";
    }
    EXPECT_EQ(prog.Chip(1)->Stats().bad_block_erases, 0u);
    EXPECT_EQ(prog.Chip(1)->Stats().bad_block_programs, 0u);
  }
}

// The rule is the algorithm's, ahead of any scheme: skip, map-based, file-system and mixed-style schemes alike.
TEST_F(OperationOrder, EverySchemeMeetsTheSameRefusal) {
  for (uint32_t scheme : {0u, 1u, 9u, 21u, 156u, 206u, 208u}) {
    for (const char* op : {"erase", "program"}) {
      SCOPED_TRACE("scheme " + std::to_string(scheme) + ": " + op);
      job::Setup s;
      s.scheme = scheme;
      s.bad[3] = {{5}};
      s.image = job::Image(0, 8);
      Fresh(s);
      Run({});
      const std::vector<uint64_t> counts = Counts();
      Run({op});
      EXPECT_EQ(ErrorOf(Result(op)), kNotScanned);
      EXPECT_EQ(Counts(), counts);
    }
  }
}

// A program that meets a bad-block mark in the image ends as a pass ends: the page in flight has its status
// read and the chips are reset, so the operations after it find the bus idle.
class MarkInTheImage : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(MarkInTheImage, LeavesTheBusIdleForTheNextOperations) {
  struct Case {
    const char* name;
    uint32_t scheme;
    uint32_t spare_byte;  // of page 1 of block 2, set to 0x00
    RaisedError error;
  };
  const Case cases[] = {
      {"the default mark", 1, 0,
       {553, 302, "stdnand",
        "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"}},
      {"a scheme's mark table", 150, 5,
       {553, 278, "stdnand", "Datafile has invalid bad block mark: blk=2, page=1 BBmark != NULL i =  63\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    job::Setup s;
    s.scheme = c.scheme;
    s.accelerated = GetParam();
    s.image = job::Image(0, 4).Spare(2, 1, c.spare_byte, 0x00);
    prog.host.ClearRecords();
    Start(s);
    std::vector<sim::NandStats> before;
    for (unsigned dut = 0; dut < 4; ++dut) before.push_back(prog.Chip(dut)->Stats());
    Run({"powerup", "program", "erase", "id"});
    EXPECT_EQ(ErrorOf(Result("program")), c.error);
    for (unsigned dut = 0; dut < 4; ++dut) {
      const sim::NandStats& st = prog.Chip(dut)->Stats();
      EXPECT_EQ(st.programs - before[dut].programs, 2u * job::kPages + 1) << "blocks 0 and 1, page 0 of block 2";
      EXPECT_EQ(st.erases - before[dut].erases, 16384u) << dut;
      EXPECT_EQ(st.busy_violations, before[dut].busy_violations) << dut;
      EXPECT_EQ(st.sequence_violations, before[dut].sequence_violations) << dut;
    }
    EXPECT_TRUE(Result("erase").Ok());
    EXPECT_EQ(Result("erase").value, 0);
    EXPECT_EQ(Result("id").value, 1);
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(Erased(dut, {0, 1, 2, 3}));
    // The chips' other refusal counters are the harness's invariants, checked after every Run.
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MarkInTheImage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Accelerated" : "Plain"; });

}  // namespace stdnand_operation_order_test

// Scheme layer services: the socket failure once per operation, the bad-block list queries on sorted and unsorted
// lists, host memory with a scheme's own refusal text, and the mark-table forms that fill the end code or take any
// data width.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/MarkTable.h"
#include "bbm/SchemeDriver.h"
#include "support/IdentityScheme.h"
#include "support/SchemeKit.h"

namespace bbm_scheme_services_test {

constexpr uint32_t kNone = BadBlockMgr::kNoBlock;

// A scheme built on the simulated host, its lists filled by the algorithm's reports in the order given.
class Probe : public IdentityScheme {
 public:
  explicit Probe(const BB_SCHEME_PARAMS& p)
      : IdentityScheme(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.page_size, p.spare_size,
                       p.flashapi_p, p.data_width, p.die_avail_start, p.die_data_start, p.die_avail_end,
                       p.die_data_end, p.whole_avail_size, 0) {}

  void Report(unsigned dut, const std::vector<uint32_t>& blocks) {
    for (uint32_t b : blocks) ReportBadBlock(static_cast<uint16_t>(1u << dut), b);
  }
  void BuildMarks(MarkTable& table, const MarkTableLayout& layout) const { table.Build(layout, *this); }
};

class SchemeServices : public SchemeKit {
 protected:
  std::vector<uint8_t> Masks() const {
    std::vector<uint8_t> masks;
    for (const sim::FailReport& f : FailReports()) masks.push_back(f.mask);
    return masks;
  }
};

// ---- FailSocket ----

TEST_F(SchemeServices, AFailedSocketIsReportedOncePerOperation) {
  Probe probe(params);
  probe.Initialize();
  SchemeDriver::OperationBegins(probe);

  EXPECT_FALSE(probe.FailSocket(1, "first on DUT 1"));
  EXPECT_EQ(ActiveDuts(), 0x0D) << "the host took the socket out";
  EXPECT_FALSE(probe.FailSocket(1, "second on DUT 1")) << "the same operation: nothing more";
  EnableDuts(0x0F);  // even with the socket active again
  EXPECT_FALSE(probe.FailSocket(1, "third on DUT 1"));
  EXPECT_FALSE(probe.FailSocketF(3, BadBlockMgr::SocketFailure(), "DUT %d on block %u", 3, 77u));
  EXPECT_EQ(probe.FailedSockets(), 0x0A);
  EXPECT_TRUE(probe.SocketFailed(1));
  EXPECT_FALSE(probe.SocketFailed(0));
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"first on DUT 1", "DUT 3 on block 77"}));
  EXPECT_EQ(Masks(), (std::vector<uint8_t>{0x02, 0x08}));
  for (const sim::FailReport& f : FailReports()) {
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.data, 1u);
  }

  // A new operation reports the socket again.
  ClearRecords();
  EnableDuts(0x0F);
  SchemeDriver::OperationBegins(probe);
  EXPECT_EQ(probe.FailedSockets(), 0);
  EXPECT_FALSE(probe.FailSocket(1, "DUT 1 again"));
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"DUT 1 again"}));
  EXPECT_EQ(Masks(), (std::vector<uint8_t>{0x02}));
}

TEST_F(SchemeServices, ASocketThatIsOutIsReportedOnlyWhenAskedTo) {
  Probe probe(params);
  probe.Initialize();
  SchemeDriver::OperationBegins(probe);
  EnableDuts(0x0E);  // DUT 0 out

  EXPECT_FALSE(probe.FailSocket(0, "DUT 0 while out"));
  EXPECT_FALSE(probe.SocketFailed(0)) << "not counted either";
  EXPECT_TRUE(EventLog().empty());
  EXPECT_TRUE(FailReports().empty());

  const BadBlockMgr::SocketFailure how{AlgorithmTypes::PROGRAM, 0x12345, 7, true};
  EXPECT_FALSE(probe.FailSocket(0, "DUT 0 even when out", how));
  EXPECT_FALSE(probe.FailSocket(0, "DUT 0 even when out, twice", how)) << "still once";
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"DUT 0 even when out"}));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(FailReports()[0].mask, 0x01);
  EXPECT_EQ(FailReports()[0].address, 0x12345u);
  EXPECT_EQ(FailReports()[0].data, 7u);
}

TEST_F(SchemeServices, FailSocketAnswersTheHostsStopAndMayPostNoLine) {
  Probe probe(params);
  probe.Initialize();
  SchemeDriver::OperationBegins(probe);
  prog.host.PushFailAnswer(0);
  EXPECT_TRUE(probe.FailSocket(2, "stop here")) << "the host answered 0";
  EXPECT_FALSE(probe.FailSocket(0, nullptr)) << "the host answered 1";
  EXPECT_FALSE(probe.FailSocket(4, "no such DUT"));
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"stop here"}));
  EXPECT_EQ(Masks(), (std::vector<uint8_t>{0x04, 0x01}));
  EXPECT_EQ(probe.FailedSockets(), 0x05);
}

TEST_F(SchemeServices, WithoutAHostASocketFailsSilently) {
  BadBlockMgr::BB_SCHEME_PARAMS p = params;
  p.flashapi_p = nullptr;
  Probe probe(p);
  EXPECT_FALSE(probe.FailSocket(3, "nobody hears this"));
  EXPECT_TRUE(probe.SocketFailed(3));
  EXPECT_TRUE(EventLog().empty());
  EXPECT_TRUE(FailReports().empty());
}

// The algorithm's power-up begins an operation: the base's report of a socket with block 0 bad comes at every
// power-up, and once at each.
TEST_F(SchemeServices, EachPowerUpReportsItsSocketsAgain) {
  SchemeSetup setup;
  setup.bad[2] = {0, 5};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(Masks(), (std::vector<uint8_t>{0x04}));
  ClearRecords();
  EnableDuts(0x0F);
  ASSERT_TRUE(PowerUp(setup.bad).Ok());
  EXPECT_EQ(Masks(), (std::vector<uint8_t>{0x04}));
}

// ---- The list queries ----

struct ListCase {
  const char* name;
  std::vector<uint32_t> reported;  // in the algorithm's order
};

// Every query answers the same on a sorted list, the same blocks reported out of order, and (with no bad block
// there) on the other sockets' empty lists.
TEST_F(SchemeServices, ListQueriesOnSortedAndUnsortedLists) {
  const ListCase cases[] = {{"sorted", {3, 4, 7, 10}}, {"unsorted", {10, 3, 7, 4}}};
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe(params);
    probe.Initialize();
    probe.Report(0, c.reported);

    for (uint32_t b = 0; b < 12; ++b) {
      const bool bad = b == 3 || b == 4 || b == 7 || b == 10;
      EXPECT_EQ(probe.Listed(0, b), bad) << b;
      const uint32_t at = probe.ListedAt(0, b);
      if (bad) {
        ASSERT_LT(at, probe.BadBlkEntries(0)) << b;
        EXPECT_EQ(probe.BadBlkEntry(0, at).block, b);
      } else {
        EXPECT_EQ(at, kNone) << b;
      }
    }

    EXPECT_EQ(probe.ListedIn(0, 0, 16), 4u);
    EXPECT_EQ(probe.ListedIn(0, 4, 7), 1u) << "end is not counted";
    EXPECT_EQ(probe.ListedIn(0, 7, 8), 1u);
    EXPECT_EQ(probe.ListedIn(0, 5, 5), 0u);
    EXPECT_EQ(probe.ListedIn(0, 11, kNone), 0u);

    EXPECT_EQ(probe.NextGood(0, 0, 16), 0u);
    EXPECT_EQ(probe.NextGood(0, 3, 16), 5u);
    EXPECT_EQ(probe.NextGood(0, 3, 5), kNone) << "the good block is the end";
    EXPECT_EQ(probe.NextGood(0, 5, 5), kNone);
    EXPECT_EQ(probe.NextGood(0, 10, kNone), 11u);

    EXPECT_EQ(probe.PrevGood(0, 4, 0), 2u);
    EXPECT_EQ(probe.PrevGood(0, 4, 3), kNone) << "first is the lowest block looked at";
    EXPECT_EQ(probe.PrevGood(0, 5, 5), 5u);
    EXPECT_EQ(probe.PrevGood(0, 0, 0), 0u);
    EXPECT_EQ(probe.PrevGood(0, kNone, 0), kNone);

    // Good blocks from the top of [0, 11): 9 8 6 5 2 1 0.
    EXPECT_EQ(probe.NthGoodFromTop(0, 0, 0, 11), 9u);
    EXPECT_EQ(probe.NthGoodFromTop(0, 2, 0, 11), 6u);
    EXPECT_EQ(probe.NthGoodFromTop(0, 4, 0, 11), 2u);
    EXPECT_EQ(probe.NthGoodFromTop(0, 6, 0, 11), 0u);
    EXPECT_EQ(probe.NthGoodFromTop(0, 7, 0, 11), kNone);
    EXPECT_EQ(probe.NthGoodFromTop(0, 3, 5, 11), 5u);
    EXPECT_EQ(probe.NthGoodFromTop(0, 4, 5, 11), kNone) << "not below first";
    EXPECT_EQ(probe.NthGoodFromTop(0, 0, 0, 8), 6u) << "end - 1 is listed";
    EXPECT_EQ(probe.NthGoodFromTop(0, 0, 4, 4), kNone);

    EXPECT_EQ(probe.NextGoodRun(0, 0, 2, 16), 0u);
    EXPECT_EQ(probe.NextGoodRun(0, 2, 2, 16), 5u);
    EXPECT_EQ(probe.NextGoodRun(0, 2, 3, 16), 11u);
    EXPECT_EQ(probe.NextGoodRun(0, 2, 3, 13), kNone) << "the run must end before end";
    EXPECT_EQ(probe.NextGoodRun(0, 2, 3, 14), 11u);
    EXPECT_EQ(probe.NextGoodRun(0, 3, 1, 16), 5u);
    EXPECT_EQ(probe.NextGoodRun(0, 7, 0, 16), 7u) << "an empty run";

    // An empty list.
    EXPECT_EQ(probe.BadBlkEntries(1), 0u);
    EXPECT_FALSE(probe.Listed(1, 3));
    EXPECT_EQ(probe.ListedAt(1, 3), kNone);
    EXPECT_EQ(probe.ListedIn(1, 0, kNone), 0u);
    EXPECT_EQ(probe.NextGood(1, 3, 16), 3u);
    EXPECT_EQ(probe.PrevGood(1, 3, 0), 3u);
    EXPECT_EQ(probe.NthGoodFromTop(1, 0, 0, 11), 10u);
    EXPECT_EQ(probe.NextGoodRun(1, 3, 3, 6), 3u);
    EXPECT_EQ(probe.NextGoodRun(1, 3, 3, 5), kNone);
  }
}

// Before Initialize a scheme has no lists: nothing is listed.
TEST_F(SchemeServices, ListQueriesWithoutLists) {
  Probe probe(params);
  EXPECT_FALSE(probe.Listed(0, 0));
  EXPECT_EQ(probe.ListedIn(0, 0, kNone), 0u);
  EXPECT_EQ(probe.NextGood(0, 0, 1), 0u);
  EXPECT_EQ(probe.NthGoodFromTop(0, 0, 0, 1), 0u);
}

// ---- Host memory with the scheme's own refusal text ----

TEST_F(SchemeServices, HostAllocationWithTheSchemesOwnText) {
  Probe probe(params);
  void* block = probe.HostAllocOr(64, 553, 321, "Allocation refused here.");
  ASSERT_NE(block, nullptr);
  probe.HostFree(block);
  EXPECT_EQ(block, nullptr);

  prog.host.RefuseAllocCall(prog.host.AllocCalls() + 1);
  EXPECT_EQ(ErrorOf(ExpectRaise([&] { probe.HostAllocOr(64, 553, 321, "Allocation refused here."); })),
            (RaisedError{553, 321, "BadBlockMgr", "Allocation refused here."}));

  BadBlockMgr::BB_SCHEME_PARAMS p = params;
  p.flashapi_p = nullptr;
  Probe hostless(p);
  EXPECT_EQ(ErrorOf(ExpectRaise([&] { hostless.HostAllocOr(8, 553, 9, "No host."); })),
            (RaisedError{553, 9, "BadBlockMgr", "No host."}));
}

// ---- Mark tables: the end code filled, any data width ----

TEST_F(SchemeServices, AMarkTableMayFillTheEndCodeAndTakeAnyDataWidth) {
  const MarkTableLayout filled = MarkTableLayout::Entries(12)
                                     .Marks(MarkTableLayout::kByte, {3})
                                     .Marks(MarkTableLayout::kWord, {2})
                                     .Codes(7, 9)
                                     .EndAt(5, 4)
                                     .EndFilled()
                                     .Lines(44, 0, 45);
  struct Case {
    uint8_t data_width;
    std::vector<uint16_t> table;
  };
  const Case cases[] = {
      {8, {0, 0, 0, 7, 0, 15, 15, 15, 15, 15, 15, 15}},
      {16, {0, 0, 9, 0, 15, 15, 15, 15, 15, 15, 15, 15}},
  };
  for (const Case& c : cases) {
    BadBlockMgr::BB_SCHEME_PARAMS p = params;
    p.data_width = c.data_width;
    Probe probe(p);
    MarkTable table;
    probe.BuildMarks(table, filled);
    ASSERT_TRUE(table.Held());
    EXPECT_EQ(std::vector<uint16_t>(table.Table(), table.Table() + table.Entries()), c.table) << int(c.data_width);
  }

  // Without EndFilled only the end index holds the end code.
  {
    Probe probe(params);
    MarkTable table;
    probe.BuildMarks(table, MarkTableLayout::Entries(8).Marks(MarkTableLayout::kByte, {3}).EndAt(5, 5));
    EXPECT_EQ(std::vector<uint16_t>(table.Table(), table.Table() + table.Entries()),
              (std::vector<uint16_t>{0, 0, 0, BBMARK_CMP_AND_LOW, 0, 15, 0, 0}));
  }

  // A 32-bit data word: refused unless the layout takes any width, then the word-wide marks.
  BadBlockMgr::BB_SCHEME_PARAMS wide = params;
  wide.data_width = 32;
  Probe probe(wide);
  MarkTable refused;
  EXPECT_EQ(ErrorOf(ExpectRaise([&] { probe.BuildMarks(refused, filled); })),
            (RaisedError{553, 44, "BadBlockMgr", BadBlockMgr::kDataWidthText}));
  EXPECT_FALSE(refused.Held());
  MarkTable any;
  probe.BuildMarks(any, filled.AnyWidth());
  EXPECT_EQ(std::vector<uint16_t>(any.Table(), any.Table() + any.Entries()),
            (std::vector<uint16_t>{0, 0, 9, 0, 15, 15, 15, 15, 15, 15, 15, 15}));
}

}  // namespace bbm_scheme_services_test

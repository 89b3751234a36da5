// Skip family: a socket that two checks of one power-up fail is reported once (the zone limit after the base's
// block 0 check, a second bad block in a required-good area).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SchemeKit.h"

namespace skip_socket_failure_test {

using kit::BlockRun;

class SkipSocketFailure : public SchemeKit {};

TEST_F(SkipSocketFailure, ASocketFailedTwiceInOnePowerUpIsReportedOnce) {
  struct Case {
    const char* name;
    uint32_t scheme;
    kit::BadBlocks bad;
    std::vector<sim::FailReport> reports;  // op, mask, address, data
    std::vector<std::string> lines;        // the event-log lines of the failures
  };
  std::vector<uint32_t> zone0 = BlockRun(0, 23);  // block 0 bad, and 23 bad blocks in zone 0 (limit 22)
  const Case cases[] = {
      {"block 0 and the zone limit (21)",
       21,
       {{zone0, {}, {}, {}}},
       {{AlgorithmTypes::READ, 0x01, 0, 1, 1, 0}},
       {"Block 0 is bad on Skt4"}},
      {"two blocks of the required-good area (88)",
       88,
       {{{}, {3, 7}, {}, {}}},
       {{AlgorithmTypes::READ, 0x02, 0x3800, 0, 1, 0}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.bad = c.bad;
    setup.blk_bad_max = 400;
    sim::CallResult r = StartRow(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    ASSERT_EQ(FailReports().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(FailReports()[i].op, c.reports[i].op);
      EXPECT_EQ(FailReports()[i].mask, c.reports[i].mask);
      EXPECT_EQ(FailReports()[i].address, c.reports[i].address);
      EXPECT_EQ(FailReports()[i].data, c.reports[i].data);
    }
    std::vector<std::string> lines;
    for (const std::string& l : EventLog())
      if (l.rfind("Too many bad blocks", 0) == 0 || l.rfind("Block 0 is bad", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace skip_socket_failure_test

// A table row of a scheme's socket failures after a power-up: the bad blocks, the host's answers, the event-log
// lines (those holding the row's text) and the DUT masks of the reports, each READ at address 0 with data 1, and
// whether the power-up ended with the host's stop.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SchemeKit.h"

struct ReportCase {
  kit::BadBlocks bad;
  std::vector<uint8_t> answers;
  std::vector<std::string> lines;
  std::vector<uint8_t> masks;
  bool stop = false;
};

class SocketReportKit : public SchemeKit {
 protected:
  // From a clean set-up: setup with the row's bad blocks and answers, one power-up, then the row's expectations.
  void ExpectReports(SchemeSetup setup, const ReportCase& c, const std::string& text) {
    Fresh();
    for (uint8_t a : c.answers) prog.host.PushFailAnswer(a);
    setup.bad = c.bad;
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value != 0, c.stop);
    std::vector<std::string> lines;
    for (const std::string& l : EventLog())
      if (l.find(text) != std::string::npos) lines.push_back(l);
    EXPECT_EQ(lines, c.lines);
    std::vector<uint8_t> masks;
    for (const sim::FailReport& f : FailReports()) {
      masks.push_back(f.mask);
      EXPECT_EQ(f.op, AlgorithmTypes::READ);
      EXPECT_EQ(f.address, 0u);
      EXPECT_EQ(f.data, 1u);
    }
    EXPECT_EQ(masks, c.masks);
  }
};

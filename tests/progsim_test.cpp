// The job runner as a user starts it: options, output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/JobRunner.h"

namespace {

struct ProgsimRun {
  int status;
  std::string out;
};

ProgsimRun Progsim(const std::string& args) {
  std::string command = std::string(LM_PROGSIM_COMMAND) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProgsimRun run{-1, ""};
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Progsim, UsageErrorsExitWithTwoAndOneLine) {
  const char* cases[] = {"--bogus", "--ops flash", "--param NoValue", "--param 'X=0x1G'", "--param X=4294967296",
                         "--ops", "--params /nonexistent/params.txt"};
  for (const char* args : cases) {
    ProgsimRun r = Progsim(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << "\n" << r.out;
  }
  ProgsimRun help = Progsim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--ops LIST"), std::string::npos);
}

TEST(Progsim, RunsAJobAndReportsEveryOperation) {
  const std::string json = TempPath("progsim_job.json");
  const std::string debug = TempPath("progsim_debug.txt");
  const std::string params = TempPath("progsim_params.txt");
  std::ofstream(params) << "# user parameters\nBad block handling type=1\n\nDebug Messages in Eventlog=0x0\n";
  ProgsimRun ok = Progsim("--ops protect,protect --params " + params + " --param 'BB: max allowed=100' --json " + json +
                   " --debug " + debug);
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("device: manufacturer 0xEC device 0xD3"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("protect    result 0"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("host memory: 0 blocks live"), std::string::npos) << ok.out;
  EXPECT_NE(ReadFile(json).find("\"initialize\""), std::string::npos);
  EXPECT_NE(ReadFile(debug).find("LmAlgInit():  Sent ptr to ZrAlgorithm."), std::string::npos);
  EXPECT_NE(ReadFile(debug).find("ZrAlg Destruct: manual delete from LM_Phapi buffer"), std::string::npos);

  ProgsimRun raised = Progsim("--ops protect,powerup");
  EXPECT_EQ(raised.status, 1) << raised.out;
  EXPECT_NE(raised.out.find("powerup    raised code 0x"), std::string::npos) << raised.out;
  EXPECT_NE(raised.out.find(" line "), std::string::npos) << raised.out;
}

TEST(Progsim, RejectsAFileThatIsNoLoadModule) {
  const std::string fake = TempPath("progsim_not_a_module.so");
  std::ofstream(fake) << "not an ELF file";
  ProgsimRun r = Progsim("--module " + fake);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("progsim:"), std::string::npos) << r.out;
}

// ---- The programmer's set-up ----

TEST(Progsim, BadSetUpOptionsExitWithTwoAndOneLine) {
  const char* cases[] = {
      "--sockets 0",          "--sockets 5",           "--sockets 1-",          "--sockets 3-2",
      "--bad 5:1",            "--bad 1:16384",         "--bad 1:10-5",          "--bad 1:3@2",
      "--bad 1",              "--bad 1:random:0",      "--bad 1:random:5:x",    "--bad all:",
      "--fault 1:melt",       "--fault 1:bit-errors",  "--fault 1:wrong-id:ABC", "--fault 1:empty:3",
      "--fault sm-compare",   "--fault fpga-stuck:1:0:1", "--fault 1:program-fail-at:20000",
      "--fault 9:stuck-busy", "--fpga 0x10000",        "--fpga accelerated:7",  "--fpga 0xF111:256",
      "--board cs1",          "--dump 1:5",            "--dump 5:1:f",          "--dump 1:x:f",
      "--read-socket 0",      "--chips",               "--image /nonexistent/image.bin",
      "--sockets 1 --dump 2:0:/tmp/progsim_never.bin --ops protect",
  };
  for (const char* args : cases) {
    ProgsimRun r = Progsim(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << "\n" << r.out;
  }
}

struct GoodCase {
  const char* args;
  const char* shows;  // a piece of the output
};

TEST(Progsim, SetUpOptionsReachTheProgrammer) {
  const GoodCase cases[] = {
      {"--sockets 1,3", "sockets 1 3\n"},
      {"--sockets 2-4 --fault 3:empty", "sockets 2 4\n"},
      {"--fpga 0x1234:9", "FPGA version 0x1234 revision 9 (no sequence machine)"},
      {"--fpga 0xF110", "FPGA version 0xF110 revision 6 (sequence machine)"},
      {"--fpga standard --board cs0", "board cs0, FPGA version 0x0100 revision 1"},
      {"--bad all:5,77,300-310@0,1", "13 factory-bad blocks"},
      {"--bad 2:random:40:7", "socket 2 (DUT 2): 0 page reads, 0 programs (0 failed), 0 erases (0 failed), 40"},
      {"--fault all:program-fail:3 --fault 1:erase-fail-at:5-9 --fault sm-timeout:2 --fault fpga-stuck:0x208:0:1",
       "programmer:"},
      {"--fault 4:wrong-id:ECDA --fault 2:bit-errors:3 --fault sm-reset-stuck --fault 1:sm-socket-timeout",
       "programmer:"},
      {"--read-socket 2 --ops protect", "protect    result 0 (device time 0.000 ms)"},
  };
  for (const GoodCase& c : cases) {
    ProgsimRun r = Progsim(std::string(c.args) + " --param 'Bad block handling type=1'");
    EXPECT_NE(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST(Progsim, DumpWritesTheRawPagesOfTheBlocksInOrder) {
  const std::string file = TempPath("progsim_dump.bin");
  ProgsimRun r = Progsim("--bad 2:9,7@1 --dump 2:9,7-8:" + file);
  ASSERT_NE(r.status, 2) << r.out;
  const std::string dump = ReadFile(file);
  constexpr size_t kPage = 2112, kBlock = 64 * kPage;
  ASSERT_EQ(dump.size(), 3 * kBlock);
  const auto byte = [&](size_t block_index, size_t page, size_t column) {
    return static_cast<uint8_t>(dump[block_index * kBlock + page * kPage + column]);
  };
  EXPECT_EQ(byte(0, 0, 2048), 0xFF);  // block 7: mark on page 1
  EXPECT_EQ(byte(0, 1, 2048), 0x00);
  EXPECT_EQ(byte(2, 0, 2048), 0x00);  // block 9: mark on page 0
  EXPECT_EQ(std::count(dump.begin() + kBlock, dump.begin() + 2 * kBlock, '\xFF'),
            static_cast<std::ptrdiff_t>(kBlock));  // block 8 erased
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\x00'), 2);
}

TEST(Progsim, ChipsSavedInADirectoryComeBackInTheNextJob) {
  const std::string dir = TempPath("progsim_chips");
  const std::string file = TempPath("progsim_chips_dump.bin");
  std::remove((dir + "/socket3.chip").c_str());
  ProgsimRun first = Progsim("--bad 3:100@0,1 --chips " + dir);
  ASSERT_NE(first.status, 2) << first.out;
  ProgsimRun second = Progsim("--chips " + dir + " --dump 3:100:" + file);
  ASSERT_NE(second.status, 2) << second.out;
  EXPECT_NE(second.out.find("socket 3 (DUT 1): 0 page reads, 0 programs (0 failed), 0 erases (0 failed), 1 factory-bad"),
            std::string::npos)
      << second.out;
  const std::string dump = ReadFile(file);
  ASSERT_EQ(dump.size(), 64u * 2112u);
  EXPECT_EQ(static_cast<uint8_t>(dump[2048]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(dump[2112 + 2048]), 0x00);
}

TEST(Progsim, RandomBadBlocksAreDistinctRepeatableAndNeverBlockZero) {
  sim::BadBlockSpec spec;
  std::string error;
  ASSERT_TRUE(sim::ParseBadSpec("all:random:500:9", &spec, &error)) << error;
  std::vector<std::vector<uint32_t>> runs;
  for (int run = 0; run < 2; ++run) {
    sim::Programmer p;
    sim::ApplyBadBlocks(p, spec);
    runs.push_back(p.SocketChip(1)->FactoryBadBlocks());
    EXPECT_EQ(runs.back().size(), 500u);
    EXPECT_NE(p.SocketChip(2)->FactoryBadBlocks(), runs.back());  // each socket its own
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0].front(), 0u);
  // "@0,1" after a block is its pair of mark pages; a block 1 written elsewhere stays a block.
  ASSERT_TRUE(sim::ParseBadSpec("1:1,5@0,1,7", &spec, &error)) << error;
  ASSERT_EQ(spec.blocks.size(), 3u);
  EXPECT_EQ(spec.blocks[1].second, 3u);
  EXPECT_EQ(spec.blocks[2].first.first, 7u);
}

}  // namespace

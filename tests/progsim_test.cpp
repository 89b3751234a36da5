// The job runner as a user starts it: options, output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <string>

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
  EXPECT_NE(raised.out.find("powerup    raised code 0x21 (33) line 27 file include/FlashAlg64_defaults.inl"),
            std::string::npos)
      << raised.out;
}

TEST(Progsim, RejectsAFileThatIsNoLoadModule) {
  const std::string fake = TempPath("progsim_not_a_module.so");
  std::ofstream(fake) << "not an ELF file";
  ProgsimRun r = Progsim("--module " + fake);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("progsim:"), std::string::npos) << r.out;
}

}  // namespace

// The job runner as a user starts it: options, output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/ImageCoverage.h"
#include "sim/JobProgress.h"
#include "sim/JobReport.h"
#include "sim/JobRunner.h"
#include "sim/JobText.h"
#include "support/PartitionParams.h"
#include "support/ProgsimRun.h"
#include "support/SparseImageFile.h"

namespace progsim_test {

using kit::Progsim;
using kit::ProgsimRun;
using kit::ReadFile;
using kit::TempPath;

constexpr size_t kPageBytes = 2112;
// 64 pages of 2048 main and 64 spare bytes make 135168 bytes. Image files, dumps and read-outs in
// these tests are laid out in this raw form, with the spare bytes directly behind their page.
constexpr size_t kBlockBytes = 64 * kPageBytes;

TEST(Progsim, UsageErrorsExitWithTwoAndOneLine) {
  // The rows cover an unknown option, an unknown operation, a parameter without a value, a bad hex
  // digit, the first number past 32 bits (4294967296), an option without its argument and a
  // missing file.
  const char* cases[] = {"--bogus", "--ops flash", "--param NoValue", "--param 'X=0x1G'", "--param X=4294967296",
                         "--ops", "--params /nonexistent/params.txt"};
  for (const char* args : cases) {
    ProgsimRun r = Progsim(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    // Counting line feeds holds the message to a single terminated line; a usage text printed
    // along with it would fail the test.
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
  // The comment line and the empty line in the file must be skipped by the parser. The run below
  // adds one more parameter on the command line, so both sources are used together.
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

  // No scheme parameter is given here and the power-up raises an error. The exit status is then 1,
  // a job that ran and failed, as against 2 for a command line that was refused.
  ProgsimRun raised = Progsim("--ops protect,powerup");
  EXPECT_EQ(raised.status, 1) << raised.out;
  EXPECT_NE(raised.out.find("powerup    raised code 0x"), std::string::npos) << raised.out;
  EXPECT_NE(raised.out.find(" line "), std::string::npos) << raised.out;
}

TEST(Progsim, RejectsAFileThatIsNoLoadModule) {
  const std::string fake = TempPath("progsim_not_a_module.so");
  std::ofstream(fake) << "not an ELF file";
  // The file exists and can be read, so the options are accepted and the failure comes from
  // loading it: status 1. A module path that is missing or a directory gives 2 in a later test.
  ProgsimRun r = Progsim("--module " + fake);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("progsim:"), std::string::npos) << r.out;
}

TEST(Progsim, TheEventLogPrintsAsTheHostShowsIt) {
  const struct {
    std::vector<std::string> entries;
    const char* shown;
  } cases[] = {
      {{"one\n", "two"}, "> one\n> two\n"},              // an entry's own line feed ends its line
      {{"a\n\nb\n"}, "> a\n> \n> b\n"},                 // inner line feeds stay, each line indented
      {{"\n", ""}, "> \n> \n"},                           // an empty entry is still a line
      {{"keeps\n\n"}, "> keeps\n> \n"},                  // only one closing line feed is the entry's own
      {{}, ""},
  };
  // The prefix passed in is put before every shown line, including the empty ones that an inner
  // line feed creates.
  for (const auto& c : cases) EXPECT_EQ(sim::EventLogText(c.entries, "> "), c.shown) << c.shown;
}

TEST(Progsim, ProgressShowsTheShareOfTheOperationsBlocksDone) {
  const struct {
    size_t index, count;
    const char* op;
    uint32_t done, total;
    const char* shown;
  } cases[] = {
      {6, 8, "program", 6, 12, "progsim: [6/8] program 50% (6 of 12 blocks)"},
      {4, 8, "erase", 0, 16384, "progsim: [4/8] erase 0% (0 of 16384 blocks)"},
      {4, 8, "erase", 16383, 16384, "progsim: [4/8] erase 99% (16383 of 16384 blocks)"},  // never rounded up
      {3, 3, "verify", 14, 12, "progsim: [3/3] verify 100% (12 of 12 blocks)"},  // a scheme selected more
      {2, 8, "powerup", 0, 0, "progsim: [2/8] powerup"},                          // no blocks counted
  };
  // The percentage is cut, not rounded: 16383 of 16384 is 99.99 and shows as 99, so 100% means
  // that the work is done. A count above the total is shown as the total, 14 of 12 becoming 12 of
  // 12, and a total of 0 drops the share instead of dividing by it.
  for (const auto& c : cases) EXPECT_EQ(sim::ProgressText(c.index, c.count, c.op, c.done, c.total), c.shown);
}

// ---- The programmer's set-up ----

TEST(Progsim, BadSetUpOptionsExitWithTwoAndOneLine) {
  // Many rows sit one step past a limit: socket 5 of 4, block 16384 of 0 to 16383, spare byte 64
  // and page 64 of 0 to 63, FPGA version 0x10000 and revision 256. Others reverse a range or carry
  // a field too many or too few.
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
      "--bad 1:5:spare=64",   "--bad 1:5:pages=64",    "--bad 1:5:colour=1",    "--bad 1:random:5:7:8",
      "--bad 1:5:spare=0:7",  "--mark spare=",         "--mark pages=2-1",      "--mark 5",
  };
  for (const char* args : cases) {
    ProgsimRun r = Progsim(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << "\n" << r.out;
  }
}

TEST(Progsim, BadPathsAndValuesExitWithTwoBeforeAnyChipIsTouched) {
  const std::string dir = TempPath("progsim_a_dir");
  std::filesystem::create_directories(dir);
  const std::string empty = TempPath("progsim_empty.bin");
  std::ofstream(empty).close();
  const std::string nul = TempPath("progsim_nul_params.txt");
  // The explicit length is needed: built from the bare literal, the string would end at the
  // embedded zero byte and the file would look like a valid parameter file.
  std::ofstream(nul, std::ios::binary) << std::string("Bad block handling type=1\0Debug Messages in Eventlog=1\n", 50);
  const std::string huge = TempPath("progsim_huge.bin");  // one byte more than 16384 blocks, sparse
  std::ofstream(huge).close();
  // Resizing sets the length without writing the 2.2 GB. The ull suffix matters, since the product
  // 2214592512 does not fit a signed 32-bit int.
  std::filesystem::resize_file(huge, 16384ull * 64 * 2112 + 1);
  const std::string image = TempPath("progsim_one_page.bin");
  // This image is a valid one, so that the row using it can be refused for its read-out path and
  // for nothing else.
  std::ofstream(image, std::ios::binary) << std::string(2112, '\x5A');
  const std::string chips = TempPath("progsim_untouched_chips");
  // A directory left by an earlier run could already hold chip files and would make the check at
  // the end of this test meaningless.
  std::filesystem::remove_all(chips);
  const std::string cases[] = {
      "--image " + dir,
      "--image " + empty,
      "--image " + huge,
      "--params " + dir,
      "--params " + nul,
      "--module /nonexistent/module.so",
      "--module " + dir,
      "--log /nonexistent/dir/log.txt",
      "--json " + dir,
      "--debug /nonexistent/dir/debug.txt",
      "--dump 1:0:/nonexistent/dir/dump.bin",
      "--image " + image + " --ops read --read-out /nonexistent/dir/out.bin",
      "--chips " + empty,
      "--chips " + chips + " --json /nonexistent/dir/job.json",  // the chips are neither loaded nor saved
      "--fault fpga-stuck:0x202:0:1",       // inside a register word
      "--fault fpga-stuck:0x10000:0:10000",  // beyond a 16-bit buffer word
      "--fault fpga-stuck:0x16000:0:1",      // behind the buffers
  };
  for (const std::string& args : cases) {
    ProgsimRun r = Progsim(args + " --ops protect");
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << "\n" << r.out;
  }
  // The row that names this directory also has a bad JSON path. Had the job got as far as saving
  // its chips, socket 1's file would be here.
  EXPECT_FALSE(std::filesystem::exists(chips + "/socket1.chip"));
  std::filesystem::remove(huge);
}

// Pairs a command line with text that its output must show. One test below looks for the text
// anywhere in the output; a later one requires the last line to begin with it.
struct GoodCase {
  const char* args;
  const char* shows;  // a piece of the output
};

TEST(Progsim, SetUpOptionsReachTheProgrammer) {
  // The expected texts come from the options: sockets 2 to 4 less the empty socket 3 leave "2 4",
  // and blocks 5, 77 and the eleven of 300 to 310 make 13 factory-bad blocks.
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
      {"--read-socket 2", "protect    result 0 (device time 0.000 ms)"},
  };
  for (const GoodCase& c : cases) {
    ProgsimRun r = Progsim(std::string(c.args) + " --param 'Bad block handling type=1' --ops protect");
    // The test is about options being accepted, so any status but 2 will do; several rows inject
    // faults, and the job's own verdict is not what is checked.
    EXPECT_NE(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST(Progsim, DumpWritesTheRawPagesOfTheBlocksInOrder) {
  const std::string file = TempPath("progsim_dump.bin");
  // Blocks are named out of order in both options, 9 before 7. The dump must still hold 7, 8 and 9
  // in that order, which is what the block indexes 0 to 2 below rely on.
  ProgsimRun r = Progsim("--bad 2:9,7@1 --ops protect --dump 2:9,7-8:" + file);
  ASSERT_NE(r.status, 2) << r.out;
  const std::string dump = ReadFile(file);
  constexpr size_t kPage = 2112, kBlock = 64 * kPage;
  ASSERT_EQ(dump.size(), 3 * kBlock);
  // The column counts raw page bytes, so 2048 is the first spare byte, where the factory mark sits
  // by default. The cast keeps 0xFF from comparing as -1 where char is signed.
  const auto byte = [&](size_t block_index, size_t page, size_t column) {
    return static_cast<uint8_t>(dump[block_index * kBlock + page * kPage + column]);
  };
  EXPECT_EQ(byte(0, 0, 2048), 0xFF);  // block 7: mark on page 1
  EXPECT_EQ(byte(0, 1, 2048), 0x00);
  EXPECT_EQ(byte(2, 0, 2048), 0x00);  // block 9: mark on page 0
  EXPECT_EQ(std::count(dump.begin() + kBlock, dump.begin() + 2 * kBlock, '\xFF'),
            static_cast<std::ptrdiff_t>(kBlock));  // block 8 erased
  // Two zero bytes in the whole dump: each of the two bad blocks carries its one mark byte and
  // nothing else was written.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\x00'), 2);
}

TEST(Progsim, FactoryMarksSitWhereTheyAreAsked) {
  // Per --bad, per block (@) and for the whole job (--mark), each field on its own.
  const std::string file[3] = {TempPath("progsim_marks2.bin"), TempPath("progsim_marks3.bin"),
                               TempPath("progsim_marks4.bin")};
  // Socket 2 gives spare bytes and takes its pages from --mark, socket 3 gives both, and socket 4
  // gives neither. The place in --mark fills just the fields that a --bad leaves open.
  ProgsimRun r = Progsim("--param 'Bad block handling type=1' --bad 2:9:spare=0,5 --bad 3:7@1:spare=52-53"
                         " --mark spare=5:pages=0-1 --bad 4:3 --ops protect"
                         " --dump 2:9:" + file[0] + " --dump 3:7:" + file[1] + " --dump 4:3:" + file[2]);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::set<std::pair<size_t, size_t>> want[3] = {
      {{0, 0}, {0, 5}, {1, 0}, {1, 5}},  // its own spare bytes on the job's pages
      {{1, 52}, {1, 53}},                // the block's page, its own spare bytes
      {{0, 5}, {1, 5}},                  // the job's place
  };
  for (int i = 0; i < 3; ++i) {
    const std::string dump = ReadFile(file[i]);
    ASSERT_EQ(dump.size(), kBlockBytes);
    std::set<std::pair<size_t, size_t>> marks;  // (page, spare byte) of every byte that is not 0xFF
    for (size_t at = 0; at < dump.size(); ++at)
      if (static_cast<uint8_t>(dump[at]) != 0xFF) {
        EXPECT_EQ(dump[at], '\0');
        // The subtraction is unsigned: a stray byte in the main area, at a column below 2048,
        // wraps to a huge number and so cannot match a wanted mark.
        marks.emplace(at / kPageBytes, at % kPageBytes - 2048);
      }
    EXPECT_EQ(marks, want[i]) << "socket " << i + 2;
  }
  // A scheme that looks at spare byte 5 only finds the block.
  ProgsimRun seen = Progsim("--param 'Bad block handling type=150' --bad 2:3 --mark spare=5 --ops powerup");
  EXPECT_EQ(seen.status, 0) << seen.out;
  // The list shows one bad block, number 3, on socket 2. The mark is at byte 5 alone, so the scan
  // can find the block only if --mark moved it there.
  EXPECT_NE(seen.out.find("Skt2 bad blocks= < 1> 3,"), std::string::npos) << seen.out;
}

TEST(Progsim, ChipsSavedInADirectoryComeBackInTheNextJob) {
  const std::string dir = TempPath("progsim_chips");
  const std::string file = TempPath("progsim_chips_dump.bin");
  // A chip file from an earlier run would be loaded by the first job, and block 100 could then be
  // bad without that job having saved anything.
  std::remove((dir + "/socket3.chip").c_str());
  ProgsimRun first = Progsim("--bad 3:100@0,1 --ops protect --chips " + dir);
  ASSERT_NE(first.status, 2) << first.out;
  // This job has no --bad of its own, so the factory-bad block it reports and the two zero marks
  // in its dump must have come from the directory.
  ProgsimRun second = Progsim("--chips " + dir + " --ops protect --dump 3:100:" + file);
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
  // The text asks for 500 random blocks on all sockets with seed 9. Both runs below use this one
  // spec on a new Programmer, so equal lists mean that the seed alone decides the choice.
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
  // In "1:1,5@0,1,7" the comma after @0 continues the page pair, so the list is 1, 5, 7 and not 1,
  // 5, 1, 7. The 3 below is the set of mark pages as bits: page 0 is 1 and page 1 is 2.
  ASSERT_EQ(spec.blocks.size(), 3u);
  EXPECT_EQ(spec.blocks[1].second, 3u);
  EXPECT_EQ(spec.blocks[2].first.first, 7u);
}

// ---- The operator's job and the host's side ----

const char kSkipScheme[] = " --param 'Bad block handling type=1'";

std::string LastLine(const std::string& out) {
  // Closing line feeds are removed first, otherwise the last line would be the empty one behind
  // them. Text without a line feed is returned whole, and empty output gives an empty string.
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count separately: "aa"
  // occurs twice in "aaa". The pieces used here are long texts that cannot overlap themselves.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The number after "key": at or after from.
uint64_t JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\":", from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << key << " in the summary";
    return 0;
  }
  // The offset of 3 skips the two quotes and the colon around the key. strtoull stops at the first
  // character that is no digit, so a value such as null or a quoted text reads as 0 without a
  // failure being recorded.
  return std::strtoull(json.c_str() + at + key.size() + 3, nullptr, 10);
}

// Logical block log on a socket under Skip Bad Blocks: the log-th good block, counting from 0.
uint32_t SkipPhys(const std::set<uint32_t>& bad, uint32_t log) {
  // With bad blocks 2, 3 and 9, logical 11 is reached by counting 0, 1, 4 to 8, then 10 to 14: the
  // answer is 14. There is no device limit here, so callers must ask for blocks that fit.
  uint32_t phys = 0;
  for (uint32_t good = 0;; ++phys) {
    if (bad.count(phys) != 0) continue;
    if (good++ == log) return phys;
  }
}

// The summary's "where" entry of logical block b: per socket 1..4 the device blocks that hold it.
std::string WhereEntry(uint32_t b, const std::array<std::string, 4>& sockets) {
  // The text is compared literally with the summary, so the order of the keys and the absence of
  // spaces matter. With blank fixed to false, the entry can match only an image block that is not
  // reported as blank.
  return "{\"block\":" + std::to_string(b) + ",\"blank\":false,\"sockets\":[" + sockets[0] + "," + sockets[1] + "," +
         sockets[2] + "," + sockets[3] + "]}";
}
std::string WhereSkip(uint32_t b, const std::array<std::set<uint32_t>, 4>& bad) {
  std::array<std::string, 4> sockets;
  // Each socket holds the block exactly once under the skip scheme, hence a list with one number.
  // A second copy elsewhere in the chip would lengthen the list and break the match.
  for (unsigned s = 0; s < 4; ++s) sockets[s] = "[" + std::to_string(SkipPhys(bad[s], b)) + "]";
  return WhereEntry(b, sockets);
}
// An empty list for a socket says that none of its device blocks was found to hold the image
// block.
const std::string kNowhere = "[]";

class ProgsimJob : public ::testing::Test {
 protected:
  // 12 logical blocks, seed 7.
  static void SetUpTestSuite() {
    // The image is made once for the whole suite, and the tests treat it as read-only. A test that
    // needs other contents writes a changed copy under its own name.
    ProgsimRun made = Progsim("--make-image " + Image() + ":12:7");
    ASSERT_EQ(made.status, 0) << made.out;
  }
  static std::string Image() { return TempPath("progsim_job_image.bin"); }
};

TEST_F(ProgsimJob, HostOptionErrorsExitWithTwoAndOneLine) {
  const std::string never = TempPath("progsim_never.bin");
  // Besides malformed lists the rows hold limits: block 16384 is one past the device, 256 does not
  // fit the answer's range, a stop must come at check 1 or later, and an image has 1 to 16384
  // blocks.
  const std::string cases[] = {
      "--select flash:1",
      "--select program",
      "--select erase:",
      "--select program:16384",
      "--select erase:9-3",
      "--answer maybe",
      "--answer",
      "--answer-script 1,x",
      "--answer-script 256",
      "--answer-script 1,,0",
      "--stop-after 0",
      "--stop-after -1",
      "--read-out " + never + " --ops read",          // no image: the window has no size
      "--image " + Image() + " --read-out " + never,  // the operator's job reads nothing
      "--where",
      "--make-image " + never,
      "--make-image " + never + ":0",
      "--make-image " + never + ":16385",
      "--make-image :3",
      "--make-image /nonexistent/dir/image.bin:2",
  };
  for (const std::string& args : cases) {
    ProgsimRun r = Progsim(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << "\n" << r.out;
  }
}

TEST_F(ProgsimJob, TheOperatorsJobPutsTheImageOnTheGoodBlocksOfEverySocket) {
  const std::string image = ReadFile(Image());
  ASSERT_EQ(image.size(), 12 * kBlockBytes);
  EXPECT_EQ(image.compare(0, 32, "blk 0 page 0 line 0 seed 7.....\n"), 0);
  const size_t spare = 5 * kBlockBytes + 3 * kPageBytes + 2048;  // block 5 page 3
  // The length is given because the expected bytes contain zeros, at which a plain literal would
  // end.
  EXPECT_EQ(image.substr(spare, 9), std::string("\xFF\xFF\x00\x00\x00\x05\x03\x07\xFF", 9));

  // Sockets 1..4: none, page-0 marks, a page-1 mark, a run and one more.
  const std::array<std::set<uint32_t>, 4> bad = {{{}, {1, 5}, {4}, {2, 3, 9}}};
  const std::string json_file = TempPath("progsim_operator_job.json");
  const std::string dump = TempPath("progsim_operator_dump.bin");
  // The dumped block is computed from socket 4's bad list: logical 11 with 2, 3 and 9 bad is
  // device block 14.
  ProgsimRun r = Progsim("--image " + Image() + kSkipScheme + " --bad 2:1,5 --bad 3:4@1 --bad 4:2-3,9 --where --json " +
                         json_file + " --dump 4:" + std::to_string(SkipPhys(bad[3], 11)) + ":" + dump);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(LastLine(r.out), "job passed: 4 sockets programmed and verified") << r.out;
  size_t at = 0;
  for (const char* op : {"initialize", "powerup ", "id ", "erase ", "blank ", "program ", "verify ", "powerdown "}) {
    // The search goes on from the previous hit, which proves the order. The leading line feed
    // demands that the name starts a line. After a miss the position is npos and the later names
    // fail too, so the first message is the one to read.
    at = r.out.find(std::string("\n") + op, at);
    EXPECT_NE(at, std::string::npos) << op << " missing or out of order\n" << r.out;
  }
  EXPECT_EQ(r.out.find("progsim: ["), std::string::npos) << "progress lines only on a terminal";
  EXPECT_NE(r.out.find("\n  FPGA version (0x100; revision 1)\n  Using standard FPGA (0x100)\n"), std::string::npos)
      << "an entry's closing line feed gives no blank line\n" << r.out;
  // 12 blocks of 64 pages are 768 programs, and the same count must appear for each of the four
  // sockets. Skipped bad blocks cost no programs.
  EXPECT_EQ(Occurrences(r.out, "768 programs (0 failed)"), 4u) << r.out;
  EXPECT_EQ(
      Occurrences(r.out, "pages programmed twice: 0, programs into factory-bad blocks: 0, bus protocol violations: 0"),
      4u);

  // Found by content on every socket: the Skip translation, also in the table and in a raw dump.
  const std::string json = ReadFile(json_file);
  for (uint32_t b = 0; b < 12; ++b) EXPECT_NE(json.find(WhereSkip(b, bad)), std::string::npos) << WhereSkip(b, bad);
  // The row for logical block 11 lists sockets 1 to 4: no bad block gives 11, two below it give
  // 13, one gives 12 and three give 14.
  EXPECT_NE(r.out.find("\n       11        11        13        12        14\n"), std::string::npos) << r.out;
  // The dump of that one device block must equal the image's last block byte for byte, spare bytes
  // included.
  EXPECT_EQ(ReadFile(dump), image.substr(11 * kBlockBytes));
}

TEST_F(ProgsimJob, TheSummaryHoldsResultsReportsTimesAndMemory) {
  const std::string json_file = TempPath("progsim_summary.json");
  ProgsimRun r = Progsim("--image " + Image() + kSkipScheme + " --fault 2:program-fail-at:3 --json " + json_file);
  EXPECT_EQ(r.status, 1) << "a socket failed\n" << r.out;
  // rfind with position 0 looks at the start alone, so this is a starts-with test. The text after
  // the block number is left open.
  EXPECT_EQ(LastLine(r.out).rfind("job failed on socket 2: socket 2 reported a program failure at block 3 ", 0), 0u)
      << r.out;
  EXPECT_NE(LastLine(r.out).find("answered continue; 3 of 4 sockets programmed and verified"), std::string::npos);
  const std::string json = ReadFile(json_file);

  // Every failure report with the host's answer; the socket is marked failed.
  const size_t reports = json.find("\"fail_reports\":[{\"op\":3,\"mask\":4,\"address\":");
  // The mask has one bit per DUT, and 4 is bit 2, the DUT of socket 2 in this report. Later
  // numbers are read from this position on, so that an equal key earlier in the file is not taken
  // instead.
  ASSERT_NE(reports, std::string::npos);
  // Dropping the low 12 bits of the reported address leaves the block number. The page inside the
  // block is thereby left open.
  EXPECT_EQ(JsonNumber(json, "address", reports) >> 12, 3u);
  EXPECT_EQ(JsonNumber(json, "answer", reports), 1u);
  EXPECT_EQ(json.find("\"answer\":", json.find("\"answer\":", reports) + 1), std::string::npos) << "one report";
  EXPECT_NE(json.find("{\"socket\":2,\"dut\":2,\"in_use\":true,\"chip\":true,\"failed\":true,"
                      "\"pages_programmed_twice\":0,\"bad_block_programs\":0,\"bad_block_zero_fills\":0,"
                      "\"bus_violations\":0}"),
            std::string::npos);
  EXPECT_NE(json.find("\"passed\":false,\"verdict\":\"job failed on socket 2:"), std::string::npos);
  EXPECT_NE(json.find("\"event_log\":["), std::string::npos);
  EXPECT_NE(json.find("Bad blocking scheme = Skip Bad Blocks"), std::string::npos);

  // Each operation's result and device time; the total is their sum.
  const size_t job = json.find("\"job\":{");
  ASSERT_NE(job, std::string::npos);
  uint64_t sum = 0;
  size_t at = job;
  const std::pair<const char*, const char*> ops[] = {{"initialize", "0"}, {"powerup", "0"},  {"id", "1"},
                                                     {"erase", "0"},      {"blank", "0"},    {"program", "0"},
                                                     {"verify", "0"},     {"powerdown", "0"}};
  for (const auto& op : ops) {
    // The position moves forward with each hit, so the entries must appear in the order run. The
    // id operation is the one whose good result is 1; the others return 0.
    at = json.find("{\"name\":\"" + std::string(op.first) + "\",\"succeeded\":true,\"result\":" + op.second, at);
    ASSERT_NE(at, std::string::npos) << op.first << "\n" << json.substr(job);
    sum += JsonNumber(json, "device_us", at);
  }
  const size_t ops_end = json.find("],", at);
  // The search starts behind the end of the operations list. Starting earlier would find the time
  // of a single operation instead of the job's total.
  EXPECT_EQ(JsonNumber(json, "device_us", ops_end), sum);
  EXPECT_GT(sum, 0u);

  // Program beside the chips' limit: pages x (tPROG 200 us + 2112 bytes x 0.1 us); never below it.
  const size_t limit = json.find("{\"op\":\"program\",\"pages\":", job);
  ASSERT_NE(limit, std::string::npos);
  const uint64_t pages = JsonNumber(json, "pages", limit);
  // The failing socket may cost up to one block of pages, so the bound is 768 less 64, or 704.
  EXPECT_GE(pages, 12u * 64 - 64);
  // One page takes 200 + 211.2 = 411.2 us, written as 4112 tenths to stay in whole numbers. For
  // 768 pages the division cuts 315801.6 to 315801.
  EXPECT_EQ(JsonNumber(json, "limit_us", limit), pages * 4112 / 10);
  EXPECT_GE(JsonNumber(json, "device_us", limit), JsonNumber(json, "limit_us", limit));
  EXPECT_NE(r.out.find("program: " + std::to_string(pages) + " pages in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("x (200 us + 2112 x 0.100 us) = "), std::string::npos) << r.out;
  EXPECT_NE(json.find("{\"op\":\"verify\",\"pages\":", job), std::string::npos);

  // Host memory after the destroy.
  const size_t memory = json.find("\"memory\":{\"balanced\":true,\"live_blocks\":0,\"live_bytes\":0,", job);
  ASSERT_NE(memory, std::string::npos) << json.substr(job);
  EXPECT_GT(JsonNumber(json, "peak_blocks", memory), 0u);
  EXPECT_GT(JsonNumber(json, "peak_bytes", memory), 0u);
}

// The verdict is held as a beginning and an end because the text between them is not fixed by the
// test. The answers are joined digits: "10" means continued once, then stopped.
struct AnswerCase {
  const char* args;
  const char* program;  // its result line
  const char* verdict_start;
  const char* verdict_end;
  const char* answers;  // the recorded answers, in order
};

TEST_F(ProgsimJob, TheHostsAnswersToFailureReports) {
  // In the last row socket 2 fails at block 3 and gets the first scripted answer, continue. Socket
  // 3 fails at block 5 and gets 0, stop, so the verdict names socket 3 and counts the other report
  // as one more.
  const AnswerCase cases[] = {
      {"--fault 2:program-fail-at:3", "program    result 0",
       "job failed on socket 2: socket 2 reported a program failure at block 3 ",
       "answered continue; 3 of 4 sockets programmed and verified", "1"},
      {"--fault 2:program-fail-at:3 --answer stop", "program    result 6",
       "job failed at program: socket 2 reported a program failure at block 3 ", "answered stop; program returned 6",
       "0"},
      {"--fault 2:program-fail-at:3 --fault 3:program-fail-at:5 --answer-script continue,0", "program    result 6",
       "job failed at program: socket 3 reported a program failure at block 5 ",
       "answered stop (and 1 more report); program returned 6", "10"},
  };
  const std::string json_file = TempPath("progsim_answers.json");
  for (const AnswerCase& c : cases) {
    ProgsimRun r = Progsim("--image " + Image() + kSkipScheme + " --where --json " + json_file + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.program), std::string::npos) << c.args << "\n" << r.out;
    const std::string last = LastLine(r.out);
    EXPECT_EQ(last.rfind(c.verdict_start, 0), 0u) << c.args << "\n" << last;
    // An ends-with test: the last hit must lie exactly its own length before the end. If the text
    // is absent, npos makes the left side one more than the line's length, which does not match.
    EXPECT_EQ(last.size() - last.rfind(c.verdict_end), std::strlen(c.verdict_end)) << c.args << "\n" << last;
    const std::string json = ReadFile(json_file);
    std::string answers;
    for (size_t at = json.find("\"answer\":"); at != std::string::npos; at = json.find("\"answer\":", at + 1))
      answers += std::to_string(JsonNumber(json, "answer", at));
    EXPECT_EQ(answers, c.answers) << c.args;
    // Answered continue: the other sockets go on, the failed one is left out from there on. Answered stop:
    // nothing after the failing block is programmed, and the operator's job ends.
    const bool stopped = std::string(c.program) != "program    result 0";
    if (!stopped) {
      // Block 3 is the one that fails and block 11 the last of the image. Socket 2 must hold
      // neither, while the other three, having no bad blocks, hold both at their own number.
      for (uint32_t b : {3u, 11u}) {
        const std::string held = "[" + std::to_string(b) + "]";
        EXPECT_NE(json.find(WhereEntry(b, {held, kNowhere, held, held})), std::string::npos) << c.args;
      }
      EXPECT_NE(r.out.find("verify     result 0"), std::string::npos) << r.out;
    } else {
      // Block 11 lies behind both failing blocks, 3 and 5, so after a stop it may not be found on
      // any socket, healthy ones included.
      EXPECT_NE(json.find(WhereEntry(11, {kNowhere, kNowhere, kNowhere, kNowhere})), std::string::npos) << c.args;
      EXPECT_EQ(r.out.find("\nverify "), std::string::npos) << "the operator's job ends at the failure\n" << r.out;
    }
  }
}

TEST_F(ProgsimJob, SelectionsLimitWhatIsProgrammedAndErased) {
  const std::string json_file = TempPath("progsim_select.json");
  ProgsimRun r =
      Progsim("--image " + Image() + kSkipScheme + " --bad 3:4 --ops powerup,erase,program --select program:2,5-6 " +
              "--select erase:0-20 --where --json " + json_file);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string json = ReadFile(json_file);
  // Socket 3's bad block 4 lies between the selected blocks: 2 stays at 2, but 5 and 6 move to 6
  // and 7. The selection is therefore in logical blocks, not device blocks.
  const std::array<std::set<uint32_t>, 4> bad = {{{}, {}, {4}, {}}};
  for (uint32_t b = 0; b < 12; ++b) {
    const bool selected = b == 2 || b == 5 || b == 6;
    const std::string entry = selected ? WhereSkip(b, bad) : WhereEntry(b, {kNowhere, kNowhere, kNowhere, kNowhere});
    EXPECT_NE(json.find(entry), std::string::npos) << entry;
  }
  // Three selected blocks of 64 pages make 192 programs on each socket.
  EXPECT_EQ(Occurrences(r.out, "192 programs (0 failed)"), 4u) << r.out;
  // The hit is the space behind the erase count. Searching back for the space before it and
  // stepping one on gives the first digit. The bound of 16384 only shows that the erase did not
  // cover the whole device.
  const size_t erases = r.out.find(" erases (0 failed)", r.out.find("socket 1 (DUT 3):"));
  ASSERT_NE(erases, std::string::npos) << r.out;
  EXPECT_LT(std::strtoul(r.out.c_str() + r.out.rfind(' ', erases - 1) + 1, nullptr, 10), 16384u) << r.out;
}

TEST_F(ProgsimJob, AStopRequestEndsTheOperationAtThatEventCheck) {
  const std::string json_file = TempPath("progsim_stop.json");
  ProgsimRun r = Progsim("--image " + Image() + kSkipScheme +
                         " --ops powerup,program,verify --stop-after 3 --where --json " + json_file);
  EXPECT_EQ(r.status, 1) << r.out;
  // A stopped operation returns 1. The request stays in force after the program, so the verify
  // that follows ends with 1 too, while the verdict names the program, where the stop came first.
  EXPECT_NE(r.out.find("program    result 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verify     result 1"), std::string::npos) << "the host keeps asking\n" << r.out;
  EXPECT_EQ(LastLine(r.out), "job stopped at program: the host asked to stop at event check 3; program returned 1");
  const std::string json = ReadFile(json_file);
  const std::array<std::set<uint32_t>, 4> none{};
  // The third event check falls between blocks: block 1 is complete on every socket and block 2
  // has not been started on any.
  EXPECT_NE(json.find(WhereSkip(1, none)), std::string::npos);
  EXPECT_NE(json.find(WhereEntry(2, {kNowhere, kNowhere, kNowhere, kNowhere})), std::string::npos);
}

TEST_F(ProgsimJob, AReadReturnsTheImageOfTheReadSocket) {
  // A part block at the end: the window is padded, the read-out has the image's size.
  const std::string image = ReadFile(Image()).substr(0, 3 * kBlockBytes + 1000);
  const std::string part = TempPath("progsim_part_image.bin");
  // The file ends 1000 bytes into its fourth block. The read-out must have this same length,
  // 406504 bytes, so the padding that fills up the block may not reach it.
  std::ofstream(part, std::ios::binary) << image;
  for (const char* socket : {"1", "2"}) {
    const std::string out = TempPath("progsim_read_out.bin");
    // A read-out left by the previous socket would match the image and hide a job that wrote
    // nothing.
    std::remove(out.c_str());
    // The two sockets have different bad blocks, 2 on one and 1 and 3 on the other. The same image
    // must come back from both, which needs the read to translate with the chosen socket's own
    // list.
    ProgsimRun r = Progsim("--image " + part + kSkipScheme + " --bad 1:2 --bad 2:1,3 --read-socket " + socket +
                           " --ops powerup,program,verify,read,powerdown --read-out " + out);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(LastLine(r.out),
              std::string("job passed: 4 sockets programmed and verified; read from socket ") + socket);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary texts of 400 KB each.
    EXPECT_TRUE(ReadFile(out) == image) << "socket " << socket;
  }
}

TEST_F(ProgsimJob, WhatTheChipsCountAgainstTheModuleFailsTheJob) {
  const GoodCase cases[] = {
      {" --ops powerup,program,program",  // no erase between
       "job failed: socket 1's chip counted 768 pages programmed twice without an erase; socket 2's chip"},
      {" --param 'Bad block handling type=0' --bad 2:3 --ops powerup,program",  // the None scheme writes block 3
       "job failed: socket 2's chip counted 64 programs into factory-bad blocks"},
  };
  for (const GoodCase& c : cases) {
    // The row's options come after the skip scheme's parameter, and a repeated parameter takes its
    // last value: that is how the second row gets scheme 0. Its 64 programs are the pages of the
    // one bad block.
    ProgsimRun r = Progsim("--image " + Image() + kSkipScheme + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    EXPECT_EQ(LastLine(r.out).rfind(c.shows, 0), 0u) << c.args << "\n" << r.out;
  }
}

// The user parameters of a partition set as progsim options.
std::string PartitionOptions(const std::vector<kit::Part>& parts) {
  std::string out;
  for (const auto& p : kit::PartitionParams(parts))
    out += " --param '" + p.first + "=" + std::to_string(p.second) + "'";
  return out;
}

struct ZeroFillCase {
  const char* args;
  bool partitions;  // a partition scheme: blocks 0..19, 12 of them data, marks at spare bytes 0 and 53
  unsigned fills;   // socket 2's 0x00 fills of its factory-bad block's pages
  // Block 5 is the default for the rows that name no block. The last row needs another one, as its
  // scheme does not accept a bad block so low.
  const char* bad = "2:5";
};

TEST_F(ProgsimJob, TheLayoutsZeroFillsOfFactoryBadBlocksAreCountedApartAndPass) {
  // Socket 2's factory-bad block: with the power-up's fill its mark pages are filled at power-up and again at
  // power-down; the first program's fill writes pages 0 and 1 once; schemes 160 and 129 ask for that fill.
  const std::string partitions = PartitionOptions({{0, 19, 12}}) + " --mark spare=0,53";
  // The power-up's fill counts two mark pages twice, 4. The program's fill counts two pages once,
  // 2. With both parameters the counts add up to 6, and a rewrite of a full block gives 64.
  const ZeroFillCase cases[] = {
      {" --param 'Bad block handling type=1' --param 'Fill00 to Initial BB=1'", false, 4},
      {" --param 'Bad block handling type=1' --param 'Fill bad block with zero=1'", false, 2},
      {" --param 'Bad block handling type=1' --param 'Fill00 to Initial BB=1' --param 'Fill bad block with zero=1'",
       false, 6},
      {" --param 'Bad block handling type=160'", true, 2},
      {" --param 'Bad block handling type=129'", true, 2},
      // Scheme 88 rewrites every page of the block with 0xFF and a 0x00 mark in each spare section, once per
      // first program; its required-good area keeps block 5 out.
      {" --param 'Bad block handling type=88'", false, 64, "2:12"},
  };
  const std::string json_file = TempPath("progsim_zero_fills.json");
  for (const ZeroFillCase& c : cases) {
    // The cast gives both branches of the conditional the same type. The partition options carry
    // their own --mark, so they are added just for the partition schemes.
    ProgsimRun r = Progsim("--image " + Image() + c.args + (c.partitions ? partitions : std::string()) +
                           " --bad " + c.bad + " --ops powerup,erase,program,verify,powerdown --json " + json_file);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    EXPECT_EQ(LastLine(r.out), "job passed: 4 sockets programmed and verified") << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find("pages programmed twice: 0, programs into factory-bad blocks: 0, bus protocol violations: 0; "
                         "0x00 fills of factory-bad blocks' pages: " + std::to_string(c.fills) + "\n"),
              std::string::npos)
        << c.args << "\n" << r.out;
    const std::string socket2 = "{\"socket\":2,\"dut\":2,\"in_use\":true,\"chip\":true,\"failed\":false,"
                                "\"pages_programmed_twice\":0,\"bad_block_programs\":0,\"bad_block_zero_fills\":" +
                                std::to_string(c.fills) + ",";
    // The socket entry is compared from its start up to the fill count: the fills must not leak
    // into the count of programs into bad blocks, which would fail the job.
    EXPECT_NE(ReadFile(json_file).find(socket2), std::string::npos) << c.args;
  }
}

TEST(ProgsimVerdict, BusProtocolViolationsFailTheJob) {
  sim::Programmer p;
  sim::JobResult job;
  job.programmer = &p;
  // A job without operations or counts passes. This first check shows that the failure below comes
  // from the two bus writes and not from the empty result.
  EXPECT_TRUE(sim::JobPassed(job)) << sim::Verdict(job);
  for (int i = 0; i < 2; ++i) p.SocketChip(3)->Write(1, sim::NandLatch::kAddress, 0, 0, true);  // no command
  ASSERT_EQ(sim::BusViolations(p.SocketChip(3)->Stats()), 2u);
  EXPECT_FALSE(sim::JobPassed(job));
  EXPECT_EQ(sim::Verdict(job), "job failed: socket 3's chip counted 2 bus protocol violations");
}

TEST_F(ProgsimJob, TheHostsImageCoversTheDeviceSoASchemesOwnBlocksAreWritten) {
  // Scheme 72 keeps its table at logical block n - 1, far beyond the file, and selects that block itself: the
  // table page lands on the first good block of every socket, ahead of the image.
  std::string dumps;
  // The raw dump takes device block 0 of every socket, where the table is expected, each into its
  // own file.
  for (int socket = 1; socket <= 4; ++socket)
    dumps += " --dump " + std::to_string(socket) + ":0:" + TempPath(("progsim_table" + std::to_string(socket)).c_str());
  ProgsimRun r = Progsim("--image " + Image() + " --param 'Bad block handling type=72' --bad 2:5" + dumps);
  EXPECT_EQ(r.status, 0) << r.out;
  // 768 image pages and the 64 pages of the table block make 832. The image itself ends at block
  // 11, so the table's block is served from the padded part of the host's image.
  EXPECT_EQ(Occurrences(r.out, "832 programs (0 failed)"), 4u) << "the image's 768 pages and the table's 64\n" << r.out;
  for (int socket = 1; socket <= 4; ++socket) {
    const std::string block = ReadFile(TempPath(("progsim_table" + std::to_string(socket)).c_str()));
    ASSERT_EQ(block.size(), kBlockBytes) << socket;
    for (size_t page = 0; page < 64; ++page) {
      // The 22 bytes are 16 of fixed head, 4 of count and 2 of first entry. Every page of the
      // block must begin with them, not just page 0.
      const std::string head = block.substr(page * kPageBytes, 22);
      EXPECT_EQ(head.substr(0, 16), std::string("NAND002GMODE5\x00\xFF\xFF", 16)) << socket << " page " << page;
      // The count (listed + 1, 16 bits little-endian), two zero bytes, then socket 2's factory-bad block 5.
      const std::string list = socket == 2 ? std::string("\x02\x00\x00\x00\x05\x00", 6)
                                           : std::string("\x01\x00\x00\x00\xFF\xFF", 6);
      EXPECT_EQ(head.substr(16), list) << socket << " page " << page;
    }
  }
}

struct UnprogrammedCase {
  const char* args;
  const char* verdict;
  const char* json;  // the job's fields
};

TEST_F(ProgsimJob, ImageDataNoSocketReceivedFailsTheJob) {
  // Blocks 8 and 9 erased cells: a scheme may leave them out.
  std::string image = ReadFile(Image());
  // The replacement has the same length as the part it covers, so the later blocks keep their
  // numbers.
  image.replace(8 * kBlockBytes, 2 * kBlockBytes, std::string(2 * kBlockBytes, '\xFF'));
  const std::string holey = TempPath("progsim_holey_image.bin");
  std::ofstream(holey, std::ios::binary) << image;
  const std::string scheme =
      " --ops powerup,program --param 'Bad block handling type=107' --param 'Blocks of Private Area=";
  // The parameter text in the common part ends inside an open quote, so each row starts with the
  // value and closes it. With 0 private blocks the ten blocks with data are named, with 5 the data
  // blocks from 5 up, and with 12 none. A selection narrows this further: of 0 to 3 and 10, only
  // 10 is out of reach.
  const UnprogrammedCase cases[] = {
      {"0'", "job failed: 10 of 12 image blocks (0..7, 10..11) lie beyond what the scheme programs",
       "\"blocks_not_programmed\":10,"},
      {"5'", "job failed: 5 of 12 image blocks (5..7, 10..11) lie beyond what the scheme programs",
       "\"image_blocks\":12,\"blocks_not_programmed\":5,\"not_programmed\":[{\"first\":5,\"last\":7},"
       "{\"first\":10,\"last\":11}]"},
      {"5' --select program:0-3,10", "job failed: 1 of 12 image blocks (10) lie beyond what the scheme programs",
       "\"not_programmed\":[{\"first\":10,\"last\":10}]"},
      {"12'", "job passed: 4 sockets programmed",
       "\"image_blocks\":12,\"blocks_not_programmed\":0,\"not_programmed\":[]"},
  };
  const std::string json_file = TempPath("progsim_unprogrammed.json");
  for (const UnprogrammedCase& c : cases) {
    ProgsimRun r = Progsim("--image " + holey + scheme + c.args + " --json " + json_file);
    EXPECT_EQ(LastLine(r.out), c.verdict) << c.args << "\n" << r.out;
    // The expected exit status follows from the verdict line, so the two cannot disagree without
    // failing the test.
    EXPECT_EQ(r.status, LastLine(r.out).rfind("job passed", 0) == 0 ? 0 : 1) << c.args;
    EXPECT_NE(ReadFile(json_file).find(c.json), std::string::npos) << c.args;
  }
}

// Here the data is missing because the scheme itself deselected the blocks. Such a job passes, in
// contrast to the unprogrammed blocks above, and says so in a line of its own.
struct LeftOutCase {
  std::string args;
  const char* line;  // the line before the verdict; empty: none
  const char* json;  // the job's ranges
};

TEST_F(ProgsimJob, ImageDataTheSchemeTakesOutOfTheSelectionIsNamedButPasses) {
  // Scheme 214 keeps its reserve at the top of a device-sized image: a sparse file with data in its last 114
  // blocks, the host selecting only those.
  const kit::SparseImageFile full("progsim_full_image.bin", 16384 * kBlockBytes);
  // The small image's 12 blocks are repeated over the top 114 blocks, 16270 to 16383. The rest of
  // the sparse file stays a hole that takes no time to write.
  const std::string data = ReadFile(Image());
  for (uint32_t b = 16270; b < 16384; ++b)
    full.Write(b * kBlockBytes, reinterpret_cast<const uint8_t*>(data.data()) + (b % 12) * kBlockBytes, kBlockBytes);
  const std::string qmp = " --param 'Bad block handling type=26'";
  // A partition from 0 to 9 with 6 data blocks keeps 0 to 5 and leaves out 6 to 11. With two data
  // blocks at 0 and two at 6, the gaps 2 to 5 and 8 to 11 go. Where the host selects just 1 to 5
  // and 7, blocks 8 to 11 are not the scheme's doing and are not named. A reserve of 100 blocks
  // starts at 16384 - 100 = 16284.
  const LeftOutCase cases[] = {
      {"--image " + Image() + qmp + PartitionOptions({{0, 9, 6}}) + " --bad 3:2",
       "6 image blocks with data were left out by the scheme: 6..11",
       "\"left_out_by_scheme\":[{\"first\":6,\"last\":11}]"},
      {"--image " + Image() + qmp + PartitionOptions({{0, 3, 2}, {6, 9, 2}}),
       "8 image blocks with data were left out by the scheme: 2..5, 8..11",
       "\"left_out_by_scheme\":[{\"first\":2,\"last\":5},{\"first\":8,\"last\":11}]"},
      {"--image " + Image() + qmp + PartitionOptions({{0, 3, 2}, {6, 9, 2}}) + " --select program:1-5,7",
       "4 image blocks with data were left out by the scheme: 2..5",
       "\"left_out_by_scheme\":[{\"first\":2,\"last\":5}]"},
      {"--image " + full.Path() + " --param 'Bad block handling type=214' --param 'BB: max allowed=100' "
       "--select program:16270-16383",
       "100 image blocks with data were left out by the scheme: 16284..16383",
       "\"blocks_not_programmed\":0,\"not_programmed\":[],\"left_out_by_scheme\":[{\"first\":16284,\"last\":16383}]"},
      {"--image " + Image() + kSkipScheme + " --bad 2:3", "", "\"not_programmed\":[],\"left_out_by_scheme\":[]"},
  };
  const std::string json_file = TempPath("progsim_left_out.json");
  for (const LeftOutCase& c : cases) {
    ProgsimRun r = Progsim(c.args + " --ops powerup,erase,program,verify,powerdown --json " + json_file);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    EXPECT_EQ(LastLine(r.out), "job passed: 4 sockets programmed and verified") << c.args << "\n" << r.out;
    const size_t verdict = r.out.rfind("job passed");
    // The character before the verdict is the line feed that ends the wanted line. The search
    // starts one before that, finds the line feed of the line above, and the + 1 steps to the
    // first character.
    const size_t line = r.out.rfind('\n', verdict - 2) + 1;
    const std::string before = r.out.substr(line, verdict - 1 - line);
    if (*c.line != '\0') {
      EXPECT_EQ(before, c.line) << c.args << "\n" << r.out;
    } else {
      EXPECT_EQ(r.out.find("left out by the scheme"), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_NE(ReadFile(json_file).find(c.json), std::string::npos) << c.args;
  }
}

// What the host selected, what the module took out and what a program's walk asked, block by block.
TEST(ImageCoverage, TheSchemesDeselectionIsToldFromTheHostsAndFromAMissedBlock) {
  sim::Programmer p;
  sim::SimHost& host = p.host;
  // Eight blocks of data give each block one role in the test. Only block 7 is then erased, to
  // show that a block without data is reported in neither list.
  std::vector<uint8_t> image(8 * kBlockBytes, 0x5A);
  std::fill(image.begin() + 7 * kBlockBytes, image.end(), uint8_t(0xFF));  // block 7 erased cells
  host.SetImage(image);
  host.SelectAll(kSelectProgram, false);
  // Select is the host's side and SectorSelectSet the module's. The difference between the two is
  // what the test is about, so swapping one for the other changes who counts as having chosen the
  // block.
  for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 7u}) host.Select(kSelectProgram, b, true);  // not 5, 6
  host.SectorSelectSet(kSelectProgram, 6, 1);  // the scheme's own block
  host.SectorSelectSet(kSelectProgram, 1, 0);  // taken out before the walk
  host.SectorSelectSet(kSelectProgram, 3, 0);
  host.SectorSelectSet(kSelectProgram, 7, 0);
  // The record of questions is cleared after the set-up, so that just the questions asked from
  // here on count as reached.
  host.ClearAsked();
  // The question is asked while block 2 is still selected and is granted. Taking the block out
  // afterwards must not undo that, or a block already programmed would be listed as left out.
  EXPECT_TRUE(host.SectorSelectedGet(kSelectProgram, 2));  // programmed ahead of the walk, then taken out
  host.SectorSelectSet(kSelectProgram, 2, 0);
  for (uint32_t b : {0u, 1u, 2u, 5u}) host.SectorSelectedGet(kSelectProgram, b);  // the walk stops at 5
  EXPECT_TRUE(host.HostSelected(kSelectProgram, 2));
  EXPECT_FALSE(host.HostSelected(kSelectProgram, 6));
  std::vector<bool> reach(8, false), granted(8, false);
  for (uint32_t b = 0; b < 8; ++b) {
    reach[b] = host.Asked(kSelectProgram, b);
    granted[b] = host.Granted(kSelectProgram, b);
  }
  // Blocks 0 and 2 were granted. Blocks 1 and 5 were asked for and refused, the first taken out by
  // the module and the second not selected by the host; the others were not asked for.
  EXPECT_EQ(granted, (std::vector<bool>{true, false, true, false, false, false, false, false}));

  const sim::ImageView view{host.ImageData(), host.ImageSize()};
  const sim::UnprogrammedImage found = sim::FindUnprogrammed(view, host, reach, granted);
  // Block 4 is the host's and block 6 the module's own, and both count here. Block 3 was not
  // reached either, but the module had taken it out, so it belongs to the other list.
  EXPECT_EQ(found.blocks, 2u) << "4 and 6 are selected and were never reached";
  EXPECT_EQ(found.RangesText(), "4, 6");
  EXPECT_EQ(found.left_out_blocks, 2u) << "1 and 3: the host's, taken out by the module; 7 holds no data";
  EXPECT_EQ(sim::BlockRangesText(found.left_out), "1, 3");

  sim::JobResult job;
  job.programmer = &p;
  job.unprogrammed.left_out_blocks = 1;
  job.unprogrammed.left_out = {{9, 9}};
  // A single block takes the singular, "1 image block ... was", unlike the plural lines of the job
  // test. A count of 0 gives an empty text, so no line needs to be printed.
  EXPECT_EQ(sim::LeftOutLine(job), "1 image block with data was left out by the scheme: 9");
  EXPECT_TRUE(sim::JobPassed(job)) << "left out by design";
  job.unprogrammed.left_out_blocks = 0;
  EXPECT_EQ(sim::LeftOutLine(job), "");
}

// --params-used: every parameter the module asked for, once, in the order of its first request, with the host's
// answer; for one not given, the value the module posted that it took. The JSON holds the same list.
TEST(ProgsimParamsUsed, ListsEveryRequestWithItsAnswerAndTheDefaultsTheModulePosts) {
  const std::string json = TempPath("progsim_params_used.json");
  ProgsimRun r = Progsim("--ops powerup --param 'Bad block handling type=140' --param 'BBM RB: Total Read Blocks=9' "
                         "--param 'Unasked=5' --params-used --json " + json);
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t list = r.out.find("parameters used (");
  ASSERT_NE(list, std::string::npos) << r.out;
  const std::string lines[] = {
      "  \"BB: max allowed\" not given; the module took 320 (debug channel: m_BlkBadMax = #320)\n",
      "  \"Bad block handling type\" = 140",
      "  \"BBM RB: Read Bad Blocks\" not given\n",
      "  \"BBM RB: Total Read Blocks\" = 9\n",
      "  \"bad block detection\" not given; the module took 0 (debug channel: bad block detection is #0)\n",
  };
  size_t at = list;
  for (const std::string& line : lines) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "in order: " << line << r.out.substr(list);
    // Stepping past each hit makes the order part of the test. A parameter that was given shows no
    // default, even where the module posts one for it.
    at = found + line.size();
  }
  EXPECT_EQ(r.out.find("Unasked"), std::string::npos) << "a parameter the module never asked for is not listed";
  // The search starts one character after the first hit within the list, so finding nothing proves
  // a single entry.
  EXPECT_EQ(r.out.find("\"Bad block handling type\"", r.out.find("\"Bad block handling type\"", list) + 1),
            std::string::npos)
      << "each parameter once";

  const std::string text = ReadFile(json);
  EXPECT_NE(text.find("\"params_used\":[{\"name\":\"BB: max allowed\",\"kind\":\"number\",\"value\":null,"
                      "\"requests\":1,\"taken\":\"320\",\"taken_where\":\"debug channel: m_BlkBadMax = #320\"}"),
            std::string::npos);
  EXPECT_NE(text.find("{\"name\":\"BBM RB: Total Read Blocks\",\"kind\":\"number\",\"value\":9,\"requests\":1}"),
            std::string::npos);

  ProgsimRun plain = Progsim("--ops powerup --param 'Bad block handling type=140'");
  // The same scheme without the option must not print the list, so a plain job's output stays as
  // it was.
  EXPECT_EQ(plain.out.find("parameters used ("), std::string::npos) << "only when asked for";
}

}  // namespace progsim_test

// A scheme that reports a socket from PageDataGet and returns 1 when the host answers 0: the program and the
// verify end there, on the plain path and on the sequence machine, with the page before still checked.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "support/AlgoFixture.h"
#include "support/IdentityScheme.h"

namespace stdnand_page_data_stop_test {

// Drives a program or a verify through a bad block scheme that breaks off in the middle of block
// 0, and checks what the host and the chips saw. The fixture publishes its setup through a global
// pointer, which the scheme reads at every page data request. Start selects the scheme, powers up
// and builds the image; Run performs one operation over it. The setup is armed just before the run
// under test, so a verify case can first program both blocks undisturbed. Afterwards the test
// compares the return value, the two fail reports and, for a program, the cells.
constexpr uint32_t kStopSchemeId = 0x7E59;  // test only
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kBlocks = 2;
constexpr uint32_t kStopPage = 5;  // of block 0
constexpr unsigned kReported = 1;  // the DUT the scheme reports

// Where the scheme stops; set before the operation.
struct StopSetup {
  bool armed = false;
  // The scheme hands out pointers into these vectors, so they must outlive the PageDataGet call;
  // the fixture owns them until the test ends.
  std::vector<uint8_t> buffers[4];
};
// Construct gets nothing but the scheme parameters, so the setup reaches the scheme through this
// pointer. It owns nothing and is null outside a running test.
StopSetup* g_stop = nullptr;

// Identity translation; on block 0 page kStopPage one buffer per socket, the reported socket's left out, and a
// host's answer 0 leaves every later socket without data and returns 1.
class StopScheme : public IdentityScheme {
 public:
  using IdentityScheme::IdentityScheme;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<StopScheme>(p); }

  // The base class runs first and supplies the shared page in data[0]. Any other block or page, or
  // an unarmed setup, returns its result untouched.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (g_stop == nullptr || !g_stop->armed || blk != 0 || page != kStopPage) return result;
    mode = DATA_MODE_PER_SOCKET;
    // Taken before the loop, because the first pass overwrites data[0] with a socket's own buffer.
    const uint8_t* image = data[0];
    for (unsigned d = 0; d < kSockets; ++d) {
      g_stop->buffers[d].assign(image, image + kPageBytes);
      data[d] = g_stop->buffers[d].data();
    }
    data[kReported] = nullptr;
    // The mask is 1u << 1 = 0x2. On the answer 0, DUT 2 and DUT 3 lose their data too, while DUT 0
    // keeps its pointer; only the returned 1 keeps its page from being written.
    if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, 1u << kReported, 0, 1) == 0) {
      for (unsigned d = kReported + 1; d < kSockets; ++d) data[d] = nullptr;
      return 1;
    }
    return result;
  }
};

// The id registered here must equal the one Start sets as "Bad block handling type", or the
// operation runs without this scheme.
BB_SCHEME_REGISTRATION(kStopSchemeId, "Page data stop test scheme", "tests/stdnand_page_data_stop_test.cpp",
                       StopScheme::Construct)

struct StopCase {
  const char* name;
  bool accelerated;
  bool verify;
  // The report of the page before the stop, which fails on DUT 3: its address, and whether it comes first.
  uint32_t previous_address;
  bool previous_first;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class PageDataStop : public AlgoFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    AlgoFixture::SetUp();
    g_stop = &setup;
  }
  // The pointer is cleared last, so it stays valid for whatever the base teardown still calls.
  void TearDown() override {
    AlgoFixture::TearDown();
    g_stop = nullptr;
  }

  // Acceleration and the scheme id are set before Init, and the check after it makes sure that the
  // case really runs on the path it is named for.
  void Start(bool accelerated) {
    if (accelerated) prog.SetAccelerated();
    prog.host.SetParam("Bad block handling type", kStopSchemeId);
    const sim::CallResult init = Init();
    ASSERT_TRUE(init.Ok()) << init.message;
    ASSERT_EQ(nand->UseSequenceMachine(), accelerated);
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    image.assign(kBlocks * kBlockBytes, 0xFF);
    // Fills the 2048 main bytes of a page and leaves the 64 spare bytes at 0xFF. Adding the page
    // number helps tell pages apart: byte 0 of page 0 is 0x00, byte 0 of page 1 is 2112 * 7 + 1,
    // cut to 0xC1.
    for (uint32_t i = 0; i < image.size(); ++i)
      if (i % kPageBytes < 2048) image[i] = static_cast<uint8_t>(i * 7 + i / kPageBytes);
    prog.host.SelectAll(kSelectProgram, false);
    for (uint32_t b = 0; b < kBlocks; ++b) prog.host.Select(kSelectProgram, b, true);
    // Reports without a queued answer get 1 and the operation goes on, so only a pushed 0 can stop
    // it.
    prog.host.SetDefaultFailAnswer(1);
    prog.host.ClearRecords();
  }
  // Works on a fresh copy of the image, so nothing an earlier run did to the buffer can reach this
  // one or the expected data.
  sim::CallResult Run(bool verify) {
    window = image;
    info = ImagePageInfo{};
    info.buf_p = window.data();
    // The end pointer is inclusive: it points at the last byte, not one past it.
    info.buf_end_p = window.data() + window.size() - 1;
    info.start_blk = 0;
    info.num_blks = kBlocks;
    prog.host.SetCurrentOp(verify ? kHostOpVerify : kHostOpProgram);
    if (verify) return prog.host.Call("Verify", [this] { return nand->Verify(info); });
    return prog.host.Call("Program", [this] { return nand->Program(info); });
  }
  std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
    const auto at = image.begin() + (block * kPages + page) * kPageBytes;
    return std::vector<uint8_t>(at, at + kPageBytes);
  }
  // Changes a single bit in byte 16 of the main area, enough to make a compare of that page fail
  // on this DUT alone.
  void Flip(unsigned dut, uint32_t block, uint32_t page) {
    std::vector<uint8_t> cells = prog.Chip(dut)->Page(block, page);
    cells[16] ^= 0x01;
    prog.Chip(dut)->PokePage(block, page, cells.data());
  }

  StopSetup setup;
  std::vector<uint8_t> image, window;
  ImagePageInfo info{};
};

TEST_P(PageDataStop, HostsStopAnsweredToTheSchemeEndsTheOperation) {
  const StopCase& c = GetParam();
  Start(c.accelerated);
  if (c.verify) {
    const sim::CallResult r = Run(false);
    ASSERT_TRUE(r.Ok()) << r.message;
    ASSERT_EQ(r.value, 0);
    // The page before the stop fails on DUT 3; pages after it fail on DUT 0 and DUT 2, unseen.
    Flip(3, 0, kStopPage - 1);
    Flip(0, 0, kStopPage + 1);
    Flip(2, 1, 0);
  } else {
    // Counted from the programs already done: four more, pages 0 to 3, succeed on DUT 3 and the
    // fifth, page 4, fails.
    prog.Chip(3)->Faults().program_fail_after = prog.Chip(3)->Stats().programs + kStopPage - 1;
  }
  // Drops what the preparing program run recorded, so the report indexes below count from the run
  // under test.
  prog.host.ClearRecords();
  setup.armed = true;
  // Answers are used up in order. Where page 4 is reported first it needs its own 1, or it would
  // take the 0 meant for the scheme.
  if (c.previous_first) prog.host.PushFailAnswer(1);
  prog.host.PushFailAnswer(0);  // to the scheme's report

  const sim::CallResult r = Run(c.verify);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 1) << "stopped by the host";
  EXPECT_EQ(prog.host.PendingFailAnswers(), 0u);

  const AlgorithmTypes::DEV_OP_E op = c.verify ? AlgorithmTypes::VERIFY : AlgorithmTypes::PROGRAM;
  const auto& reports = prog.host.FailReports();
  // Exactly two reports also prove that the flipped pages behind the stop, page 6 of block 0 and
  // page 0 of block 1, were not reported.
  ASSERT_EQ(reports.size(), 2u) << "the scheme's report once, and the page before the stop's";
  const size_t scheme_at = c.previous_first ? 1 : 0;
  EXPECT_EQ(reports[scheme_at].op, AlgorithmTypes::READ);
  EXPECT_EQ(reports[scheme_at].mask, 1u << kReported);
  EXPECT_EQ(reports[1 - scheme_at].op, op);
  EXPECT_EQ(reports[1 - scheme_at].mask, 0x8u);
  EXPECT_EQ(reports[1 - scheme_at].address, c.previous_address);

  if (!c.verify) {
    for (unsigned dut = 0; dut < 4; ++dut) {
      for (uint32_t p = 0; p < kStopPage; ++p) {
        EXPECT_EQ(prog.Chip(dut)->ProgramCount(0, p), 1u) << dut << " page " << p;
        // Page 4 of DUT 3 is the failed program: it was attempted once, as counted above, but its
        // contents are left unchecked.
        if (dut != 3 || p + 1 < kStopPage) {
          EXPECT_EQ(prog.Chip(dut)->Page(0, p), ImagePage(0, p)) << dut << " page " << p;
        }
      }
      // Holds for DUT 0 as well, although the scheme left it data for the stop page.
      for (uint32_t p = kStopPage; p < kPages; ++p) EXPECT_TRUE(prog.Chip(dut)->IsErased(0, p)) << dut << " " << p;
      for (uint32_t p = 0; p < kPages; ++p) EXPECT_TRUE(prog.Chip(dut)->IsErased(1, p)) << dut << " " << p;
    }
  }
  prog.Chip(3)->ClearFaults();
}

// The plain path reports the earlier page under its own address, 4; the sequence machine reports
// it under 5. Only the plain verify reports it before the scheme is asked for page 5.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageDataStop,
    ::testing::Values(StopCase{"ProgramPlain", false, false, 0u << 12 | (kStopPage - 1), false},
                      StopCase{"ProgramSequenceMachine", true, false, 0u << 12 | kStopPage, false},
                      StopCase{"VerifyPlain", false, true, 0u << 12 | (kStopPage - 1), true},
                      StopCase{"VerifySequenceMachine", true, true, 0u << 12 | kStopPage, false}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

}  // namespace stdnand_page_data_stop_test

// The simulated host: answers, injected refusals and what it records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/ImageView.h"
#include "sim/ImageWindows.h"
#include "sim/Programmer.h"
#include "sim/host/ParamsUsed.h"

namespace sim {
namespace sim_host_test {

// Drives the simulated host from two sides: host sets up answers and injected refusals and reads
// back the records, while api makes the calls a module would make. Both names refer to the one
// SimHost inside the Programmer, so a call through api shows up at once in what host reports.
// Googletest builds a new fixture for each test, so settings, faults and events never carry over.
// Many tests end on the HostFaults count, which tells a refused argument from an ordinary negative
// answer.
class SimHostTest : public testing::Test {
 protected:
  // Must stay above the two references: members are initialised in declaration order, and both
  // bind to p.host.
  Programmer p;
  SimHost& host = p.host;
  FlashProgAPI& api = p.host;  // what the module holds
};

// ---- Parameters ----

TEST_F(SimHostTest, ParamGetWritesOnlyWhenFound) {
  // All ones is stored and found like any other number, so a caller has to go by the return value
  // to know whether the parameter exists.
  host.SetParam("EraseMode", 0xFFFFFFFFu);
  uint32_t value = 0x5A5A5A5Au;
  EXPECT_FALSE(api.ParamGet("Missing", &value));
  EXPECT_EQ(value, 0x5A5A5A5Au);
  EXPECT_TRUE(api.ParamGet("EraseMode", &value));
  EXPECT_EQ(value, 0xFFFFFFFFu);

  // A removed parameter is an ordinary miss: false, the output untouched and no host fault.
  host.RemoveParam("EraseMode");
  value = 7;
  EXPECT_FALSE(api.ParamGet("EraseMode", &value));
  EXPECT_EQ(value, 7u);
  EXPECT_TRUE(host.HostFaults().empty());

  // A null name and a null output each add one fault, unlike the misses above.
  EXPECT_FALSE(api.ParamGet(nullptr, &value));
  EXPECT_FALSE(api.ParamGet("Missing", nullptr));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(host.HostFaults().size(), 2u);
}

// One length of stored text and the length the caller should get back, which is the smaller of
// length and 256.
struct TextCase {
  size_t length;    // of the stored text
  size_t expected;  // characters handed out
};

TEST_F(SimHostTest, ParamTextGetCopiesAtMost256CharactersAndANul) {
  // 256 is the longest text that comes back whole; 257 is the first that loses its last character.
  const TextCase cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 256}, {257, 256}, {300, 256}};
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    std::string text;
    // Cycling through the alphabet makes a copy that starts at the wrong offset differ from the
    // expected text.
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    host.SetParamText("Label", text);
    // The 8 extra bytes are a guard zone. They keep the 0x7E fill unless the host writes past
    // kParamTextBufSize.
    char area[kParamTextBufSize + 8];
    std::memset(area, 0x7E, sizeof area);
    char* buf = area;
    ASSERT_TRUE(api.ParamTextGet("Label", &buf));
    // The call takes a pointer to the buffer pointer; the host must fill the caller's buffer and
    // not redirect the pointer.
    EXPECT_EQ(buf, area);
    // Building the string stops at the first NUL, so this checks the terminator too: without it
    // the 0x7E fill would follow the text.
    EXPECT_EQ(std::string(area), text.substr(0, c.expected));
    for (size_t i = kParamTextBufSize; i < sizeof area; ++i) EXPECT_EQ(area[i], 0x7E) << "past the buffer at " << i;
  }
}

TEST_F(SimHostTest, ParamTextGetLeavesTheBufferWhenMissingOrGivenNull) {
  host.SetParamText("Label", "x");
  char area[kParamTextBufSize];
  std::memset(area, 0x7E, sizeof area);
  char* buf = area;
  EXPECT_FALSE(api.ParamTextGet("Other", &buf));
  EXPECT_EQ(area[0], 0x7E);
  EXPECT_TRUE(host.HostFaults().empty());

  // Three bad forms, one fault each: no pointer at all, a pointer to a null buffer, and a null
  // name. A missing name above added none.
  char* null_buf = nullptr;
  EXPECT_FALSE(api.ParamTextGet("Label", nullptr));
  EXPECT_FALSE(api.ParamTextGet("Label", &null_buf));
  EXPECT_FALSE(api.ParamTextGet(nullptr, &buf));
  EXPECT_EQ(area[0], 0x7E);
  EXPECT_EQ(host.HostFaults().size(), 3u);

  host.SetParam("Label", 3);  // a number does not answer a text query
  host.RemoveParam("Label");
  EXPECT_FALSE(api.ParamTextGet("Label", &buf));
}

// ---- Failure reports and sockets ----

// The parameter list of --params-used: numbers and texts apart, each once at its first request, the host's answer
// of that request; a value the module took is read from its own line only for a parameter not given.
TEST_F(SimHostTest, ParamsUsedListsEachRequestOnceInOrderWithItsAnswer) {
  host.SetParam("Count", 7);
  host.SetParamText("Label", "abc");
  host.SetParam("BB: max allowed", 12);
  uint32_t value = 0;
  char area[kParamTextBufSize];
  char* buf = area;
  api.ParamGet("Missing", &value);
  api.ParamTextGet("Label", &buf);
  api.ParamGet("Count", &value);
  api.ParamGet("Missing", &value);
  api.ParamGet("Label", &value);  // the same name asked as a number: not given
  api.ParamTextGet("Absent", &buf);
  api.ParamGet("BB: max allowed", &value);
  api.ParamGet("bad block detection", &value);
  const std::vector<std::string> debug = {"m_BlkBadMax = #320, m_BadBlkmarkOffset = #0",
                                          "bad block detection is #2"};
  // Eight requests give seven entries. The second "Missing" only raises the count of the first,
  // while "Label" appears twice because the text and the number request are separate entries.
  const std::vector<ParamUse> used = ParamsUsed(host.Events(), host.EventLog(), debug);
  ASSERT_EQ(used.size(), 7u);
  EXPECT_EQ(ParamsUsedText(used),
            "parameters used (7):\n"
            "  \"Missing\" not given (asked 2 times)\n"
            "  \"Label\" = text \"abc\"\n"
            "  \"Count\" = 7\n"
            "  \"Label\" not given\n"
            "  \"Absent\" not given (text)\n"
            "  \"BB: max allowed\" = 12\n"
            "  \"bad block detection\" not given; the module took 2 (debug channel: bad block detection is #2)\n");
  // Picks a given text, a given number, a missing text and a missing number. A missing value is
  // written as null, and the taken fields appear just for the last one, whose value was found in
  // the debug lines.
  EXPECT_EQ(ParamsUsedJsonField({used[1], used[2], used[4], used[6]}),
            "\"params_used\":[{\"name\":\"Label\",\"kind\":\"text\",\"value\":\"abc\",\"requests\":1},"
            "{\"name\":\"Count\",\"kind\":\"number\",\"value\":7,\"requests\":1},"
            "{\"name\":\"Absent\",\"kind\":\"text\",\"value\":null,\"requests\":1},"
            "{\"name\":\"bad block detection\",\"kind\":\"number\",\"value\":null,\"requests\":1,"
            "\"taken\":\"2\",\"taken_where\":\"debug channel: bad block detection is #2\"}]");
}

TEST_F(SimHostTest, DutFailReportClearsTheReportedDutsAndAnswersFromTheScript) {
  // Answers are used first in, first out: the first report gets 0, the second 2. After that the
  // default answers, which is 1 until it is changed to 3 below.
  host.PushFailAnswer(0);
  host.PushFailAnswer(2);
  EXPECT_EQ(api.DutFailReport(AlgorithmTypes::PROGRAM, 0x05, 0x00021000u, 0x00F0), 0);
  // Bit n of the mask switches off enable bit 12 + n. Mask 0x05 clears 0x5000 from 0xF000 and
  // leaves 0xA000; mask 0x08 then clears 0x8000 and leaves 0x2000.
  EXPECT_EQ(p.fpga.DutEnableBits(), 0xA000u);  // DUTs 0 and 2 off
  EXPECT_EQ(api.DutFailReport(AlgorithmTypes::VERIFY, 0x08, 0x40u, 0x0012), 2);
  EXPECT_EQ(p.fpga.DutEnableBits(), 0x2000u);
  EXPECT_EQ(api.DutFailReport(AlgorithmTypes::ERASE, 0x02, 0, 0), 1);  // script used up
  host.SetDefaultFailAnswer(3);
  // DUT 1 is already off here. Reporting it again is still answered and recorded, without a fault.
  EXPECT_EQ(api.DutFailReport(AlgorithmTypes::ERASE, 0x02, 0, 0), 3);
  EXPECT_EQ(p.fpga.DutEnableBits(), 0u);

  const std::vector<FailReport>& reports = host.FailReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports[0].mask, 0x05);
  EXPECT_EQ(reports[0].address, 0x00021000u);
  EXPECT_EQ(reports[0].data, 0x00F0);
  EXPECT_EQ(reports[1].answer, 2);
  EXPECT_EQ(host.EventsOf(HostEventKind::kDutFailReport).size(), 4u);
  EXPECT_TRUE(host.HostFaults().empty());

  // The module sees the cleared bits in the socket-control register.
  EXPECT_EQ(p.Hardware().Read16(api.RegisterAddrGet(FpgaModel::kRegSocketControl)) & 0xF000, 0);

  api.DutFailReport(AlgorithmTypes::READ, 0x10, 0, 0);  // no fifth socket
  EXPECT_EQ(host.HostFaults().size(), 1u);
}

TEST_F(SimHostTest, SocketNumbersCountDownFromTheLastDut) {
  for (uint32_t socket = 1; socket <= 4; ++socket) {
    SCOPED_TRACE(testing::Message() << "socket " << socket);
    // Socket 1 is DUT 3 and enable bit 15, so disabling it leaves 0x7000; socket 4 is DUT 0 and
    // bit 12, which leaves 0xE000.
    const unsigned dut = 4 - socket;
    api.SocketStateSet(kSocketDisable, socket);
    EXPECT_EQ(api.SocketStateGet(socket), 0);
    EXPECT_EQ(p.fpga.DutEnableBits(), 0xF000u & ~(1u << (12 + dut)));
    api.SocketStateSet(kSocketEnable, socket);
    EXPECT_EQ(api.SocketStateGet(socket), 1);
    EXPECT_EQ(p.fpga.DutEnableBits(), 0xF000u);
  }
  // Fail masks count DUTs from bit 0 while the socket calls count from 1 in the opposite
  // direction, so the two must not be mixed.
  api.DutFailReport(AlgorithmTypes::PROGRAM, 0x01, 0, 0);  // DUT 0 = socket 4
  EXPECT_EQ(api.SocketStateGet(4), 0);
  EXPECT_EQ(api.SocketStateGet(1), 1);
  EXPECT_TRUE(host.HostFaults().empty());
}

TEST_F(SimHostTest, BadSocketArgumentsAreHostFaults) {
  EXPECT_EQ(api.SocketStateGet(0), 0);
  EXPECT_EQ(api.SocketStateGet(5), 0);
  api.SocketStateSet(kSocketDisable, 0);
  api.SocketStateSet(kSocketDisable, 5);
  api.SocketStateSet(2, 1);  // neither enable nor disable
  // Two bad reads and three bad writes. A bad read answers 0, the same as a disabled socket, so
  // only the fault tells them apart; the writes leave the enable bits as they were.
  EXPECT_EQ(host.HostFaults().size(), 5u);
  EXPECT_EQ(p.fpga.DutEnableBits(), 0xF000u);
}

// ---- Selections ----

TEST_F(SimHostTest, SelectionsAreIndependentPerKind) {
  // Every block starts out selected for both kinds.
  EXPECT_EQ(host.SelectedCount(kSelectErase), 16384u);
  EXPECT_EQ(host.SelectedCount(kSelectProgram), 16384u);

  // 16383 is the last valid block number. Clearing it for erase must leave the program selection
  // alone.
  api.SectorSelectSet(kSelectErase, 16383, 0);
  EXPECT_FALSE(api.SectorSelectedGet(kSelectErase, 16383));
  EXPECT_TRUE(api.SectorSelectedGet(kSelectProgram, 16383));

  host.SelectAll(kSelectProgram, false);
  host.Select(kSelectProgram, 7, true);
  EXPECT_TRUE(api.SectorSelectedGet(kSelectProgram, 7));
  EXPECT_FALSE(api.SectorSelectedGet(kSelectProgram, 8));
  EXPECT_TRUE(api.SectorSelectedGet(kSelectErase, 8));
  EXPECT_EQ(host.SelectedCount(kSelectErase), 16383u);
  EXPECT_EQ(host.SelectedCount(kSelectProgram), 1u);

  api.SectorSelectCommit();
  api.SectorSelectCommit();
  EXPECT_EQ(host.CommitCount(), 2u);
  EXPECT_TRUE(host.HostFaults().empty());

  // 16384 is the first block number out of range and 2 is not a selection kind. Both answer false
  // with a fault, and the out-of-range set below adds the third.
  EXPECT_FALSE(api.SectorSelectedGet(kSelectErase, 16384));
  EXPECT_FALSE(api.SectorSelectedGet(2, 0));
  api.SectorSelectSet(kSelectErase, 0xFFFFFFFFu, 1);
  EXPECT_EQ(host.HostFaults().size(), 3u);

  // Changing the block count selects everything again: only block 7 was selected for program, yet
  // all 8 blocks are now.
  host.SetBlockCount(8);
  EXPECT_EQ(host.SelectedCount(kSelectProgram), 8u);
  EXPECT_FALSE(api.SectorSelectedGet(kSelectProgram, 8));
}

// ---- Memory ----

TEST_F(SimHostTest, MemAllocRefusalsFollowTheInjection) {
  // Calls are numbered from 1 and refused calls count as well. Here call 2 fails by number and
  // call 4 by size; calls 6 and 7 fail once the limit below is set, which makes four refusals and
  // three live blocks.
  host.RefuseAllocCall(2);
  host.RefuseAllocAbove(4096);
  void* a = api.MemAlloc(16);
  EXPECT_EQ(api.MemAlloc(16), nullptr);  // the second call
  // The size limit is exclusive: exactly 4096 bytes is granted, 4097 is refused.
  void* b = api.MemAlloc(4096);
  EXPECT_EQ(api.MemAlloc(4097), nullptr);
  host.RefuseAllocFrom(6);
  void* c = api.MemAlloc(1);
  EXPECT_EQ(api.MemAlloc(1), nullptr);
  EXPECT_EQ(api.MemAlloc(1), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(host.Memory().refused, 4u);
  EXPECT_EQ(host.LiveBlocks(), 3u);

  host.ClearAllocRefusals();
  void* d = api.MemAlloc(1);
  EXPECT_NE(d, nullptr);
  for (void* block : {a, b, c, d}) api.MemFree(block);
  EXPECT_EQ(host.LiveBlocks(), 0u);
  EXPECT_TRUE(host.HostFaults().empty());
}

TEST_F(SimHostTest, MemoryBalanceAndBadFrees) {
  // A set drops duplicates, so a size of 3 proves that each zero-byte request got an address of
  // its own.
  std::set<void*> zero_blocks;
  for (int i = 0; i < 3; ++i) zero_blocks.insert(api.MemAlloc(0));
  EXPECT_EQ(zero_blocks.size(), 3u);
  EXPECT_EQ(zero_blocks.count(nullptr), 0u);

  auto* big = static_cast<uint8_t*>(api.MemAlloc(1000));
  ASSERT_NE(big, nullptr);
  // Fresh memory carries a fill pattern, so code that counts on zeroed memory gets a visibly
  // different value.
  EXPECT_EQ(big[0], SimHost::kAllocFill);  // not zeroed
  EXPECT_EQ(big[999], SimHost::kAllocFill);
  // The three empty blocks add nothing to the bytes but do count as blocks, hence 1000 bytes in 4
  // blocks.
  EXPECT_EQ(host.LiveBytes(), 1000u);
  EXPECT_EQ(host.LiveBlocks(), 4u);

  api.MemFree(big);
  api.MemFree(big);  // twice
  int not_from_host = 0;
  // An address the host never handed out is a fault, and so is null on the next call; with the
  // double free that makes three.
  api.MemFree(&not_from_host);
  api.MemFree(nullptr);
  EXPECT_EQ(host.HostFaults().size(), 3u);
  EXPECT_NE(host.HostFaults()[0].find("already freed"), std::string::npos);
  EXPECT_NE(host.HostFaults()[1].find("unknown"), std::string::npos);

  for (void* block : zero_blocks) api.MemFree(block);
  const MemoryStats mem = host.Memory();
  EXPECT_EQ(mem.live_blocks, 0u);
  EXPECT_EQ(mem.live_bytes, 0u);
  EXPECT_EQ(mem.peak_blocks, 4u);
  EXPECT_EQ(mem.peak_bytes, 1000u);
  // The rejected frees are not counted, so allocations and frees balance at 4 each. The peaks keep
  // their highest values after everything is released.
  EXPECT_EQ(mem.allocs, 4u);
  EXPECT_EQ(mem.frees, 4u);
}

TEST(SimHostLifetimeTest, BlocksLeftByTheModuleAreReleasedWithTheHost) {
  // Under the sanitizers a leak here fails the run.
  Programmer p;
  p.host.MemAlloc(64);
  EXPECT_EQ(p.host.LiveBlocks(), 1u);
}

// ---- Image and workspace ----

struct ImageCase {
  // One read request and the number of bytes it should return; bytes beyond copied must stay
  // untouched in the caller's buffer.
  uint32_t addr;
  uint32_t count;
  uint32_t copied;
};

TEST_F(SimHostTest, ImageBufGetCopiesWhatTheImageHas) {
  std::vector<uint8_t> image(1000);
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a copy from a
  // nearby wrong address is noticed.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  host.SetImage(image);
  // 488 + 512 ends exactly at the image's end and is copied whole; 900 + 512 is cut to the 100
  // bytes left. A start at or past the end copies nothing, even with the largest address and
  // count.
  const ImageCase cases[] = {{0, 512, 512},  {488, 512, 512}, {900, 512, 100},         {999, 2, 1},
                             {1000, 1, 0},   {5000, 16, 0},   {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {10, 0, 0}};
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "addr " << c.addr << " count " << c.count);
    std::vector<uint8_t> area(600, 0xEE);
    uint8_t* buf = area.data();
    ASSERT_EQ(api.ImageBufGet(c.addr, &buf, c.count), c.copied);
    for (uint32_t i = 0; i < c.copied; ++i) ASSERT_EQ(area[i], image[c.addr + i]) << i;
    for (size_t i = c.copied; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
  }
  uint8_t* null_buf = nullptr;
  EXPECT_EQ(api.ImageBufGet(0, &null_buf, 4), 0u);
  EXPECT_EQ(api.ImageBufGet(0, nullptr, 4), 0u);
  EXPECT_EQ(host.HostFaults().size(), 2u);
  EXPECT_STREQ(api.SysTextGet(SimHost::kSysTextImageSize), "1000");
}

TEST_F(SimHostTest, ImageBufGetReadsErasedCellsUpToTheImageRange) {
  host.SetImage(std::vector<uint8_t>(100, 0x11));
  // The image holds 100 bytes but the range reaches 300, so addresses 100 to 299 read as 0xFF. A
  // read of 20 at 90 gives ten bytes of 0x11 and then ten of 0xFF.
  host.SetImageRange(300);
  // In the last case the 32-bit sum of address and count wraps to 0x10, which would look like a
  // valid end inside the range; it must still copy nothing.
  const ImageCase cases[] = {{90, 20, 20}, {150, 16, 16}, {290, 16, 10}, {300, 1, 0}, {0xFFFFFFF0u, 0x20, 0}};
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "addr " << c.addr << " count " << c.count);
    std::vector<uint8_t> area(32, 0xEE);
    uint8_t* buf = area.data();
    ASSERT_EQ(api.ImageBufGet(c.addr, &buf, c.count), c.copied);
    for (uint32_t i = 0; i < c.copied; ++i) ASSERT_EQ(area[i], c.addr + i < 100 ? 0x11 : 0xFF) << i;
    for (size_t i = c.copied; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
  }
  EXPECT_STREQ(api.SysTextGet(SimHost::kSysTextImageSize), "100") << "the image's own size";
}

// The windows program and verify receive: what each holds, and which are handed over.
struct WindowSeen {
  // What one callback was given. The page bytes are copied so they can be checked after the
  // callback has returned.
  uint32_t start_blk, num_blks, buf_offset;
  bool image_memory;  // the window is the image's own bytes
  std::vector<uint8_t> page0_of_last_block;
};

TEST_F(SimHostTest, ImageWindowsCoverTheImageRangeWhereTheHostSelected) {
  constexpr uint64_t kBlock = ImageView::kBlockBytes;
  std::vector<uint8_t> image(70 * kBlock + 1000);
  // Each byte holds its block number, so a page shows which block it came from. The highest number
  // is 70, which fits in a byte.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / kBlock);
  host.SetImage(image);
  host.SetImageRange(200 * kBlock);
  host.SelectAll(kSelectProgram, false);
  // The 200 blocks split into windows starting at 0, 64, 128 and 192. These selections fall one
  // each into the first three.
  for (uint32_t b : {3u, 65u, 150u}) host.Select(kSelectProgram, b, true);
  ImageWindows windows(host);
  std::vector<WindowSeen> seen;
  const auto record = [&](ImagePageInfo& info) {
    const uint32_t last = info.start_blk + info.num_blks - 1;
    // A block's address in the image minus the window's offset gives its place in the buffer. For
    // the window at 64 the last block is 127, which lies 63 blocks into the buffer.
    const uint8_t* page = info.buf_p + (last * kBlock - info.buf_offset);  // as the module finds a page
    // buf_end_p points at the last byte of the window, not one past it.
    EXPECT_EQ(info.buf_end_p, info.buf_p + info.num_blks * kBlock - 1);
    seen.push_back({info.start_blk, info.num_blks, info.buf_offset, info.buf_p == host.ImageData(),
                    std::vector<uint8_t>(page, page + 2112)});
    return 0;
  };
  EXPECT_EQ(windows.ForEach(record), 0);
  ASSERT_EQ(seen.size(), 3u) << "window 192..199 holds no selected block";
  EXPECT_EQ(seen[0].start_blk, 0u);
  EXPECT_TRUE(seen[0].image_memory);
  // Block 63 lies wholly inside the image, so its page is filled with its own number; the last
  // blocks of the other two windows, 127 and 191, lie past the image and read 0xFF.
  EXPECT_EQ(seen[0].page0_of_last_block, std::vector<uint8_t>(2112, 63));
  EXPECT_EQ(seen[1].start_blk, 64u);
  EXPECT_EQ(seen[1].buf_offset, 64 * kBlock);
  EXPECT_FALSE(seen[1].image_memory) << "the image ends in it";
  EXPECT_EQ(seen[1].page0_of_last_block, std::vector<uint8_t>(2112, 0xFF));
  EXPECT_EQ(seen[2].start_blk, 128u);
  EXPECT_EQ(seen[2].num_blks, 64u);
  EXPECT_EQ(seen[2].page0_of_last_block, std::vector<uint8_t>(2112, 0xFF));

  // A call's nonzero result ends the operation; with nothing selected the first window goes alone.
  seen.clear();
  // The comma operator runs record first and then returns 6, so the walk stops after one window
  // and hands the 6 back.
  EXPECT_EQ(windows.ForEach([&](ImagePageInfo& info) { return record(info), 6; }), 6);
  EXPECT_EQ(seen.size(), 1u);
  host.SelectAll(kSelectProgram, false);
  seen.clear();
  EXPECT_EQ(windows.ForEach(record), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].start_blk, 0u);
}

TEST_F(SimHostTest, WorkspaceIsLargeAndStaysPut) {
  uint8_t* area = nullptr;
  const uint32_t size = api.WorkspaceGet(&area);
  ASSERT_NE(area, nullptr);
  // At least 28 pages of 2112 bytes, or 59136 bytes.
  EXPECT_GE(size, 28u * 2112u);
  area[0] = 1;
  area[size - 1] = 2;
  uint8_t* again = nullptr;
  EXPECT_EQ(api.WorkspaceGet(&again), size);
  EXPECT_EQ(again, area);
  // The second call must return the same area with its contents kept, so data left there survives
  // between calls.
  EXPECT_EQ(again[size - 1], 2);
}

// ---- Errors and operations ----

TEST_F(SimHostTest, CallCatchesTheHostErrorAndRecordsIt) {
  // Call runs the operation, catches the host's own error and turns it into a result holding the
  // code, line, file and message.
  const CallResult raised = host.Call("Program", [&]() -> bool {
    api.EvtLogPost("programming");
    api.ExceptionThrow(0x2A, 1234, "NANDAPI", "Program failed at block 5");
    return true;  // not reached
  });
  EXPECT_TRUE(raised.raised);
  EXPECT_EQ(raised.code, 0x2Au);
  EXPECT_EQ(raised.line, 1234);
  EXPECT_EQ(raised.file, "NANDAPI");
  EXPECT_EQ(raised.message, "Program failed at block 5");
  EXPECT_TRUE(raised.has_message);

  // A null message is kept apart from an empty one: has_message is false, although message reads
  // as an empty string in both cases.
  const CallResult quiet = host.Call("Erase", [&] { api.ExceptionThrow(7, 9, "LM_Phapi", nullptr); });
  EXPECT_TRUE(quiet.raised);
  EXPECT_FALSE(quiet.has_message);
  EXPECT_EQ(quiet.message, "");

  // The operation's return value is stored as a number: true becomes 1 and a negative number keeps
  // its sign. An operation that returns nothing is still Ok.
  EXPECT_EQ(host.Call("BlankCheck", [] { return true; }).value, 1);
  EXPECT_EQ(host.Call("DeviceIdGet", [] { return int32_t{-3}; }).value, -3);
  EXPECT_TRUE(host.Call("Init", [] {}).Ok());

  // Only the two raised operations leave an error, while all five are listed as operations.
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_FALSE(host.Errors()[1].has_message);
  ASSERT_EQ(host.Operations().size(), 5u);
  EXPECT_EQ(host.Operations()[0].name, "Program");

  // Order: begin, what the operation did, the raise, end.
  std::vector<HostEventKind> kinds;
  for (size_t i = 0; i < 4; ++i) kinds.push_back(host.Events()[i].kind);
  EXPECT_EQ(kinds, (std::vector<HostEventKind>{HostEventKind::kOperationBegin, HostEventKind::kEvtLogPost,
                                               HostEventKind::kExceptionThrow, HostEventKind::kOperationEnd}));
  const HostEvent& end = host.Events()[3];
  EXPECT_EQ(end.name, "Program");
  // On an end event, arg0 tells whether the operation raised and arg1 carries the error code.
  EXPECT_EQ(end.arg0, 1u);
  EXPECT_EQ(end.arg1, 0x2Au);
  EXPECT_EQ(end.file, "NANDAPI");
}

TEST_F(SimHostTest, CallLetsOtherExceptionsThrough) {
  EXPECT_THROW(host.Call("Read", []() -> int { throw std::runtime_error("not the host's"); }), std::runtime_error);
  // An operation ended by a foreign exception leaves no entry in the operations list.
  EXPECT_TRUE(host.Operations().empty());
}

// ---- System answers ----

TEST_F(SimHostTest, StopRequestAfterTheConfiguredChecks) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(api.SysEvtChk(), 0);
  // The limit counts from the first check ever made, not from this call. With 100 checks done,
  // numbers 101 and 102 still answer 0 and 103 asks to stop; the request then stays until
  // ClearStop.
  host.StopAfterChecks(102);
  EXPECT_EQ(api.SysEvtChk(), 0);
  EXPECT_EQ(api.SysEvtChk(), 0);
  EXPECT_NE(api.SysEvtChk(), 0);
  EXPECT_NE(api.SysEvtChk(), 0);
  host.ClearStop();
  EXPECT_EQ(api.SysEvtChk(), 0);
}

TEST_F(SimHostTest, SystemAnswersAndAddresses) {
  EXPECT_STREQ(api.SysTextGet(SimHost::kSysTextImageSize), "0");
  EXPECT_STREQ(api.SysTextGet(0x11), "");
  EXPECT_TRUE(api.SysFlagGet(8));
  EXPECT_FALSE(api.SysFlagGet(9));
  host.SetSysFlag(8, false);
  EXPECT_FALSE(api.SysFlagGet(8));
  EXPECT_EQ(api.PinValidChk(3), 1);
  // The answer is overridden for pin 3 alone; pin 4 keeps the default of 1.
  host.SetPinValidAnswerFor(3, 0);
  EXPECT_EQ(api.PinValidChk(3), 0);
  EXPECT_EQ(api.PinValidChk(4), 1);

  host.SetCurrentOp(kHostOpVerify);
  EXPECT_EQ(api.CurrentOpGet()->op, kHostOpVerify);

  EXPECT_EQ(api.RegisterAddrGet(0), 0xFA400200u);
  // Registers are 4 bytes apart: 0xFA400200 + 31 * 4 = 0xFA40027C. Index 31 is the last one; 32
  // below answers 0 and adds a fault.
  EXPECT_EQ(api.RegisterAddrGet(31), 0xFA40027Cu);
  EXPECT_EQ(api.GangSktBaseAddrGet(), 0xFA400300u);
  EXPECT_EQ(api.SingleSktBaseAddrGet(), 0xFA400304u);
  EXPECT_EQ(api.CompareValueAddrGet(), 0xFA400308u);
  EXPECT_EQ(api.CompareMaskAddrGet(), 0xFA40030Cu);
  EXPECT_EQ(api.AuxBaseAddrGet(), 0xFA410000u);
  EXPECT_TRUE(host.HostFaults().empty());
  EXPECT_EQ(api.RegisterAddrGet(32), 0u);
  EXPECT_EQ(host.HostFaults().size(), 1u);

  // The FPGA version is where the register index says.
  EXPECT_EQ(p.Hardware().Read32(api.RegisterAddrGet(FpgaModel::kRegVersion)), p.fpga.VersionWord());
}

TEST_F(SimHostTest, SettingsKeepTheLatestValueAndDelaysAdvanceTheClock) {
  // A setting has no value until it is first made, so never set differs from set to 0.
  EXPECT_FALSE(host.SupplyLevel(1).has_value());
  api.Supply1LevelSet(330, 0);
  api.Supply1LevelSet(180, 1);
  api.Supply3LevelSet(500, 1);
  api.PinLevelSet(12, 1, 2, 3);
  api.PinModeSet(12, 4, 0);
  api.BusTimingSet(0x21);
  api.PowerSwitchSet(1);
  // The second call for supply 1 replaced the 330, but the event list keeps the history: three
  // supply events for two supplies.
  EXPECT_EQ(*host.SupplyLevel(1), 180);
  EXPECT_EQ(*host.SupplyApplied(1), 1u);
  EXPECT_FALSE(host.SupplyLevel(2).has_value());
  EXPECT_EQ(*host.SupplyLevel(3), 500);
  EXPECT_EQ(host.PinLevel(12)->b, 3u);
  EXPECT_EQ(host.PinMode(12)->type, 4u);
  EXPECT_EQ(*host.BusTiming(), 0x21u);
  EXPECT_FALSE(host.BusSetup().has_value());
  EXPECT_EQ(*host.PowerSwitch(), 1u);
  EXPECT_EQ(host.EventsOf(HostEventKind::kSupplyLevelSet).size(), 3u);

  const uint64_t t0 = p.clock.NowUs();
  api.DelayUS(25);
  // This is 4,000,000,000 microseconds, more than a signed 32-bit integer can hold.
  api.DelayMS(4000000);  // 4000 s: no 32-bit overflow
  EXPECT_EQ(p.clock.NowUs() - t0, 25u + 4000000000ull);
  // A delay event is stamped with the time the delay starts, so it shows just the 25 microseconds
  // before it.
  EXPECT_EQ(host.EventsOf(HostEventKind::kDelayMs)[0].time_us, t0 + 25);
}

TEST_F(SimHostTest, UnrecordedKindsAreStillCounted) {
  // Switching off recording only keeps the events out of the list. The calls are still counted and
  // still advance the clock, here by 1000 microseconds.
  host.SetRecorded(HostEventKind::kDelayUs, false);
  for (int i = 0; i < 1000; ++i) api.DelayUS(1);
  api.EvtLogPost("done");
  EXPECT_EQ(host.CountOf(HostEventKind::kDelayUs), 1000u);
  EXPECT_EQ(host.Events().size(), 1u);
  EXPECT_EQ(p.clock.NowUs(), 1000u);
  host.ClearRecords();
  EXPECT_EQ(host.CountOf(HostEventKind::kEvtLogPost), 0u);
  EXPECT_TRUE(host.EventLog().empty());
}

// ---- Summary ----

TEST_F(SimHostTest, JsonSummaryEscapesTextAndCoversTheRecords) {
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the e would become part of it.
  api.EvtLogPost("a\"b\\c\nd\x01" "e\xE9");
  api.DutFailReport(AlgorithmTypes::ERASE, 0x3, 0x1000, 0xAB);
  host.Call("Erase", [&] { api.ExceptionThrow(5, 77, "BadBlockMgr", "tab\there"); });
  // Kept allocated until after the checks so that the summary has one live block to report.
  void* block = api.MemAlloc(10);
  api.SectorSelectSet(kSelectErase, 3, 0);
  const std::string json = host.ToJson();

  EXPECT_NE(json.find("\"a\\\"b\\\\c\\nd\\u0001e\\u00e9\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"tab\\there\""), std::string::npos);
  // Numbers are written in decimal: address 0x1000 as 4096 and data 0xAB as 171. The answer 1 is
  // the default, as no script was set.
  EXPECT_NE(json.find("\"fail_reports\":[{\"op\":2,\"mask\":3,\"address\":4096,\"data\":171,\"answer\":1"),
            std::string::npos);
  EXPECT_NE(json.find("\"errors\":[{\"code\":5,\"line\":77,\"file\":\"BadBlockMgr\""), std::string::npos);
  EXPECT_NE(json.find("\"live_blocks\":1"), std::string::npos);
  EXPECT_NE(json.find("\"erase_selected\":16383,\"program_selected\":16384"), std::string::npos);
  EXPECT_NE(json.find("{\"kind\":\"EvtLogPost\""), std::string::npos);
  EXPECT_LT(json.find("\"kind\":\"EvtLogPost\""), json.find("\"kind\":\"DutFailReport\""));
  // The whole summary must be printable ASCII, with other bytes escaped. The cast matters where
  // char is signed: a raw 0xE9 would otherwise compare as a negative number.
  for (char c : json) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
  api.MemFree(block);
}

}  // namespace sim_host_test
}  // namespace sim

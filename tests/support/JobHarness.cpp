/*
 * Runs named operations of the algorithm under test against a simulated programmer and judges the
 * chips afterwards. Start turns a Setup into chip, host and FPGA state and creates a fresh
 * algorithm, Run passes operation names one by one to Call, and Call hands the paged ones a window
 * over a copy of the image. ImageAt, Erased, MarksIntact and ReadOutIsImage then compare cells or
 * read-out with the set-up, using placement functions to turn logical blocks into device blocks.
 * CheckInvariants keeps a record per socket, so a violation found after one Run is not reported
 * again after the next.
 */
#include "JobHarness.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "FlashAlg64.h"
#include "SchemeKit.h"

namespace job {

// kBlockBytes is 64 bits wide, so both products are computed in 64 bits even for high block
// numbers.
Image::Image(uint32_t first_blk, uint32_t blocks)
    : m_first(first_blk), m_blocks(blocks), m_bytes(kit::StampedImage(first_blk * kBlockBytes, blocks * kBlockBytes)) {}

// Turns block, page and column into a pointer for the editing methods; a position outside the
// image fails the test and gives null. With 64 pages of 2112 bytes and an image starting at block
// 0, block 1, page 2, column 5 is (1 * 64 + 2) * 2112 + 5 = 139397.
uint8_t* Image::At(uint32_t blk, uint32_t page, uint32_t column) {
  if (!Holds(blk) || page >= kPages || column >= kPageBytes) {
    ADD_FAILURE() << "image edit outside the image: block " << blk << " page " << page << " column " << column;
    return nullptr;
  }
  return m_bytes.data() + ((uint64_t(blk - m_first) * kPages + page) * kPageBytes + column);
}

// An edit outside the image changes nothing beyond the failure At records, and the chain of edits
// goes on.
Image& Image::Byte(uint32_t blk, uint32_t page, uint32_t column, uint8_t value) {
  if (uint8_t* p = At(blk, page, column)) *p = value;
  return *this;
}

Image& Image::Blank(uint32_t blk, uint32_t page) {
  if (uint8_t* p = At(blk, page, 0)) std::memset(p, 0xFF, kPageBytes);
  return *this;
}

// Unlike At, this returns null without failing the test: ImageAt uses the null to report a mapped
// block that the image does not hold.
const uint8_t* Image::Page(uint32_t blk, uint32_t page) const {
  if (!Holds(blk) || page >= kPages) return nullptr;
  return m_bytes.data() + (uint64_t(blk - m_first) * kPages + page) * kPageBytes;
}

}  // namespace job

namespace {

// What a page of a chip holds, for messages.
std::string Describe(const uint8_t* page) {
  const std::optional<kit::PageStamp> stamp = kit::ReadStamp(page);
  if (!stamp) return "unstamped";
  return "stamp (" + std::to_string(stamp->blk) + ", " + std::to_string(stamp->page) + ")";
}

// Bit n of a mask stands for DUT n, so mask 0x4 names DUT 2 alone.
bool InMask(uint8_t mask, unsigned dut) { return (mask & (1u << dut)) != 0; }

}  // namespace

void JobHarness::TearDown() {
  Destroy();  // what the destructor does to the chips counts too
  CheckInvariants("at the end of the test");
  AlgoFixture::TearDown();
}

// May be called more than once in a test. The operation records, the event check total and the
// violations already seen carry over from one call to the next; the algorithm, the stop request
// and the need to initialize start anew.
void JobHarness::Start(const job::Setup& setup) {
  Destroy();  // a fresh algorithm below: some parameters are read at construction
  m_setup = setup;
  sim::SimHost& host = prog.host;
  if (setup.accelerated) prog.SetAccelerated();
  for (unsigned dut = 0; dut < sim::Programmer::kSockets; ++dut) {
    const bool populated = (setup.populated & (1u << dut)) != 0;
    prog.SetPopulated(dut, populated);
    prog.fpga.SetDutEnabled(dut, populated);
    sim::NandChip* chip = prog.Chip(dut);
    // Bad blocks, marks and faults given for a socket without a chip are passed over.
    if (chip == nullptr) continue;
    for (const job::BadBlock& b : setup.bad[dut]) chip->SetFactoryBad(b.block, b.pages, b.value);
    for (const job::Mark& m : setup.marks[dut]) chip->SetMark(m.block, m.page, m.column, m.value);
    chip->Faults() = setup.chip_faults[dut];
  }
  prog.sequencer.Faults() = setup.sm_faults;
  // Walks down from DUT 3 to the first populated one. With populated = 0x3, DUTs 3 and 2 are
  // skipped and DUT 1, host socket 3, is taken; with nothing populated the walk ends at DUT 0.
  unsigned read_dut = sim::Programmer::kSockets - 1;  // host socket 1
  while (read_dut > 0 && (setup.populated & (1u << read_dut)) == 0) --read_dut;
  SetReadDut(setup.read_dut.value_or(read_dut));

  host.SetParam(kit::kSchemeParam, setup.scheme);
  for (const auto& p : setup.params) host.SetParam(p.first, p.second);
  // The host's image holds the window when it starts at block 0 (image size and ImageBufGet agree with it).
  if (setup.image.First() == 0) host.SetImage(setup.image.Bytes());
  // Clearing the selection first makes the list exact. A list that is present but empty therefore
  // selects no block, while an absent one leaves the host's selection untouched.
  if (setup.select) {
    host.SelectAll(kSelectProgram, false);
    for (uint32_t b : *setup.select) host.Select(kSelectProgram, b, true);
  }
  if (setup.erase_select) {
    host.SelectAll(kSelectErase, false);
    for (uint32_t b : *setup.erase_select) host.Select(kSelectErase, b, true);
  }
  for (uint8_t answer : setup.fail_answers) host.PushFailAnswer(answer);
  host.SetDefaultFailAnswer(setup.default_fail_answer);
  host.ClearStop();
  // The request is only armed here; Call passes it to the host when the operation it is meant for
  // begins.
  m_stop_armed = setup.stop_at_check != 0;

  zr = AlgoCreate();
  ASSERT_NE(zr, nullptr);
  zr->ProgApiPtrSet(&host);
  // These casts are not checked at run time: they rely on AlgoCreate returning an object that is a
  // StdNand.
  nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
  // Makes the next Run put "initialize" in front of its operations for the new algorithm.
  m_initialized = false;
}

void JobHarness::SetReadDut(unsigned dut) {
  if (dut >= sim::Programmer::kSockets) {
    ADD_FAILURE() << "no DUT " << dut;
    return;
  }
  sim::JobSetup js;  // nothing but the single-socket port
  // Host sockets count from 1 in the opposite direction to DUTs: DUT 0 is socket 4, DUT 3 is
  // socket 1.
  js.read_socket = sim::Programmer::kSockets - dut;
  std::string error;
  EXPECT_TRUE(sim::ApplySetup(prog, js, &error)) << error;
}

// The window refers to the caller's buffer without owning it, so the buffer must outlive the
// operation and be as long as the image.
ImagePageInfo JobHarness::Window(uint8_t* bytes) const {
  // The window the job runner builds over the host's image, at the image's place.
  ImagePageInfo info{};
  const job::Image& image = m_setup.image;
  info.buf_p = bytes;
  // The end pointer is inclusive, addressing the last byte. For an empty image it equals the
  // start, as size - 1 would wrap round.
  info.buf_end_p = bytes + (image.Bytes().empty() ? 0 : image.Bytes().size() - 1);
  info.buf_offset = static_cast<uint32_t>(image.Offset());
  info.start_blk = image.First();
  info.num_blks = image.Blocks();
  info.host_28 = 0xFFFFFFFFu;
  info.host_2C = 0xFFFFFFFFu;
  return info;
}

// Runs one operation by name through the host. It does not judge the returned value, which is left
// to Run.
sim::CallResult JobHarness::Call(const std::string& op) {
  sim::SimHost& host = prog.host;
  if (m_stop_armed && (m_setup.stop_in.empty() || m_setup.stop_in == op)) {
    // The host's limit is a running total, so the checks made by earlier operations are added.
    // With 10 checks behind it and stop_at_check = 3, the limit is 12: two more checks pass and
    // the third meets the stop.
    host.StopAfterChecks(m_checks + m_setup.stop_at_check - 1);
    m_stop_armed = false;
  }
  // The low 16 bits of the type decide whether the object may be cast to FlashAlg64. If not,
  // flash64 stays null and the paged operations fall through to the last branch below.
  FlashAlg* flash = static_cast<FlashAlg*>(zr);
  FlashAlg64* flash64 =
      (zr->AlgoTypeGet() & 0xFFFF) == AlgorithmTypes::ALGO_FLASH64 ? static_cast<FlashAlg64*>(flash) : nullptr;
  const job::Image& image = m_setup.image;
  const bool paged = op == "program" || op == "verify" || op == "read";
  if (op == "read") {
    // A known fill before the read lets bytes the algorithm did not deliver show up in
    // ReadOutIsImage, wherever the image holds another value.
    m_read.assign(image.Bytes().size(), job::kReadFill);
    m_read_ran = true;
  } else if (paged) {
    // The algorithm gets a copy, so a stray write cannot alter the expected image; the copy is
    // compared with the original after the call.
    m_window = image.Bytes();
  }
  // data() of an empty vector may be null; this byte gives the window a real address when there is
  // no image.
  uint8_t empty[1] = {0};
  uint8_t* bytes = op == "read" ? m_read.data() : m_window.data();
  ImagePageInfo info = Window(image.Bytes().empty() ? empty : bytes);
  if (paged && flash64 == nullptr) ADD_FAILURE() << "the algorithm has no paged interface";

  const uint64_t checks_before = host.CountOf(sim::HostEventKind::kSysEvtChk);
  const char* name = op.c_str();
  sim::CallResult r;
  if (op == "initialize") {
    r = host.Call(name, [&] { zr->Initialize(); });
  } else if (op == "powerup") {
    r = host.Call(name, [&] { zr->PowerUp(); });
  } else if (op == "powerdown") {
    r = host.Call(name, [&] { zr->PowerDown(); });
  } else if (op == "id") {
    r = host.Call(name, [&] { return flash->IDCheck(); });
  } else if (op == "blank") {
    r = host.Call(name, [&] { return flash->BlankCheck(); });
  } else if (op == "erase") {
    r = host.Call(name, [&] { return flash->Erase(); });
  } else if (op == "protect") {
    r = host.Call(name, [&] { return flash->Protect(); });
  } else if (op == "program" && flash64 != nullptr) {
    host.SetCurrentOp(kHostOpProgram);
    r = host.Call(name, [&] { return flash64->Program(info); });
  } else if (op == "verify" && flash64 != nullptr) {
    host.SetCurrentOp(kHostOpVerify);
    r = host.Call(name, [&] { return flash64->Verify(info); });
  } else if (op == "read" && flash64 != nullptr) {
    host.SetCurrentOp(kHostOpRead);
    r = host.Call(name, [&] { return flash64->Read(info); });
  } else {
    ADD_FAILURE() << "unknown operation '" << op << "'";
    // Marked as raised so that the misspelled or unavailable operation also counts as failed in
    // Run's result.
    r.raised = true;
    r.message = "unknown operation";
  }
  // Adds just this operation's checks, so event checks made outside Call do not shift
  // stop_at_check.
  m_checks += host.CountOf(sim::HostEventKind::kSysEvtChk) - checks_before;
  if ((op == "program" || op == "verify") && m_window != image.Bytes())
    ADD_FAILURE() << op << " wrote into the host's image window";
  return r;
}

::testing::AssertionResult JobHarness::Run(const std::vector<std::string>& ops) {
  std::vector<std::string> all;
  if (!m_initialized) all.push_back("initialize");
  // Set before the operation runs: an initialize that fails is not repeated by a later Run, only
  // after another Start.
  m_initialized = true;
  all.insert(all.end(), ops.begin(), ops.end());
  std::ostringstream failed;
  // A failure does not end the loop; the remaining operations still run and the message gathers
  // every failed one.
  for (const std::string& op : all) {
    sim::OperationOutcome outcome;
    outcome.op = op;
    // Time comes from the simulated clock, so device_us does not depend on the speed of the
    // machine running the test.
    const uint64_t start_us = prog.clock.NowUs();
    outcome.result = Call(op);
    outcome.device_us = prog.clock.NowUs() - start_us;
    m_ran.push_back(outcome);
    if (!outcome.Succeeded()) {
      failed << " " << op << ": ";
      if (outcome.result.raised)
        failed << "raised " << outcome.result.code << " at line " << outcome.result.line << " '"
               << outcome.result.message << "';";
      else
        failed << "returned " << outcome.result.value << ";";
    }
  }
  std::string job = "after the job";
  // Comparing addresses finds the first element, which gets a space where the others get a comma:
  // "after the job powerup, erase".
  for (const std::string& op : ops) job += (&op == &ops.front() ? " " : ", ") + op;
  // Violations become test failures of their own and do not change the result returned below, so a
  // job can succeed here while its test fails.
  CheckInvariants(job);
  if (failed.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the job did not succeed:" << failed.str();
}

// Searches from the newest record backwards. The reference points into m_ran, which may move its
// elements when another operation is recorded, so copy the result if it is needed after a further
// Run.
const sim::CallResult& JobHarness::Result(const std::string& op) const {
  for (auto it = m_ran.rbegin(); it != m_ran.rend(); ++it)
    if (it->op == op) return it->result;
  ADD_FAILURE() << "'" << op << "' has not run";
  static const sim::CallResult none;
  return none;
}

namespace job {
namespace {
// A local static is built at first use, so RegisterPlacement also works from the initializer of a
// global in another source file. The map is shared by the tests of the process, and a registered
// placement stays for later ones.
std::map<uint32_t, Placement>& Placements() {
  // The schemes whose translation is the same block, or the plain skip walk from block 0.
  static std::map<uint32_t, Placement> placements = [] {
    std::map<uint32_t, Placement> known{{0, SamePlace()}};
    for (uint32_t id : {1u, 181u, 23u, 60u, 88u, 94u, 98u, 107u, 138u, 139u, 150u, 176u, 186u, 209u})
      known[id] = SkipPlace();
    // The table-block schemes: the four top logical blocks on the four highest good blocks.
    constexpr uint32_t n = sim::NandGeometry::kBlocks, reserve = 320, tops = 4;
    // Here the top range follows the data directly: logical n - 321 goes to the highest good block
    // and n - 324 to the fourth highest. For 134 below, logical n - 320 to n - 5 lie between the
    // ranges and have no place.
    known[84] = TopBlocksPlace(n - reserve - tops, n - reserve - tops, n - reserve);  // 84: P = N - B
    known[134] = TopBlocksPlace(n - reserve, n - tops, n);
    return known;
  }();
  return placements;
}
}  // namespace

// Ignores the bad block list, so a logical block may be placed on a factory-bad one.
Placement SamePlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>&) { return log; };
}

// Scans from block 0 on each lookup and gives kNowhere when the chip has too few good blocks.
Placement SkipPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    uint32_t good = 0;
    for (uint32_t b = 0; b < sim::NandGeometry::kBlocks; ++b) {
      if (factory_bad(b)) continue;
      // good holds the number of good blocks before b. With block 1 bad, logical 1 passes block 0
      // (0 is not 1), skips block 1 and matches at block 2.
      if (good++ == log) return b;
    }
    return kNowhere;
  };
}

Placement TopBlocksPlace(uint32_t data_end, uint32_t top_first, uint32_t top_end) {
  const Placement skip = SkipPlace();
  // Captures by value, because the returned function outlives the arguments and the local skip.
  return [=](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log < data_end) return skip(log, factory_bad);
    if (log < top_first || log >= top_end) return kNowhere;
    // The number of good blocks to pass over from the top. With top_end = 100, logical 99 gives 0
    // and takes the highest good block; logical 98 gives 1 and takes the next. The count drops on
    // good blocks only, since a bad one ends the condition below early.
    uint32_t from_top = top_end - 1 - log;
    for (uint32_t b = sim::NandGeometry::kBlocks; b-- > 0;)
      if (!factory_bad(b) && from_top-- == 0) return b;
    return kNowhere;
  };
}

Placement PlacementOf(uint32_t scheme) {
  // find, unlike operator[], adds no empty entry for an unknown scheme.
  auto it = Placements().find(scheme);
  return it != Placements().end() ? it->second : Placement();
}

// Replaces a placement already registered for the scheme.
void RegisterPlacement(uint32_t scheme, Placement placement) { Placements()[scheme] = std::move(placement); }
}  // namespace job

// The set-up's own placement takes precedence over the registered one. When no place can be found
// the test fails and log itself is returned, so the caller can carry on.
uint32_t JobHarness::PhysOf(unsigned dut, uint32_t log) const {
  const job::Placement placement = m_setup.placement ? m_setup.placement : job::PlacementOf(m_setup.scheme);
  if (!placement) {
    ADD_FAILURE() << "scheme " << m_setup.scheme << " has no placement: give the set-up one or ImageAt a map";
    return log;
  }
  const sim::NandChip* chip = prog.Chip(dut);
  // A socket without a chip is treated as having no bad blocks.
  const uint32_t phys = placement(log, [chip](uint32_t b) { return chip != nullptr && chip->IsFactoryBad(b); });
  if (phys == job::kNowhere) {
    ADD_FAILURE() << "DUT " << dut << ": logical block " << log << " has no place";
    return log;
  }
  return phys;
}

// Follows the host's program selection as it stands at the time of the call, so a selection
// changed after Start counts too.
job::BlockMap JobHarness::Map(unsigned dut) const {
  job::BlockMap map;
  const job::Image& image = m_setup.image;
  for (uint32_t b = image.First(); b < image.First() + image.Blocks(); ++b)
    if (prog.host.IsSelected(kSelectProgram, b)) map.emplace_back(b, PhysOf(dut, b));
  return map;
}

::testing::AssertionResult JobHarness::ImageAt(unsigned dut, const job::BlockMap& map) {
  const sim::NandChip* chip = prog.Chip(dut);
  if (chip == nullptr) return ::testing::AssertionFailure() << "DUT " << dut << " holds no chip";
  prog.bus.Flush();
  std::ostringstream out;
  unsigned bad_pages = 0;
  uint8_t cells[job::kPageBytes];
  // An empty map compares nothing and succeeds, as happens when the host has selected no block of
  // the image.
  for (const auto& entry : map) {
    for (uint32_t p = 0; p < job::kPages; ++p) {
      const uint8_t* want = m_setup.image.Page(entry.first, p);
      if (want == nullptr)
        return ::testing::AssertionFailure() << "logical block " << entry.first << " is not in the image";
      chip->ReadPage(entry.second, p, cells);
      if (std::memcmp(want, cells, job::kPageBytes) == 0) continue;
      uint32_t first = 0, differ = 0;
      // differ counts the differing bytes and first keeps the position of the earliest:
      // differences at bytes 3 and 7 give differ = 2, first = 3.
      for (uint32_t i = 0; i < job::kPageBytes; ++i)
        if (want[i] != cells[i] && differ++ == 0) first = i;
      // The first four bad pages are described; later ones are only counted, which keeps the
      // message short when a whole block is wrong.
      if (++bad_pages <= 4)
        out << "\n  logical (" << entry.first << ", " << p << ") at block " << entry.second << ": " << differ
            << " bytes differ, first at byte " << first << " (0x" << std::hex << unsigned(cells[first]) << " for 0x"
            << unsigned(want[first]) << std::dec << "), the chip holds " << Describe(cells);
    }
  }
  if (bad_pages == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "DUT " << dut << ": " << bad_pages << " pages differ from the image"
                                       << out.str();
}

::testing::AssertionResult JobHarness::Erased(unsigned dut, const std::vector<uint32_t>& blocks) {
  const sim::NandChip* chip = prog.Chip(dut);
  if (chip == nullptr) return ::testing::AssertionFailure() << "DUT " << dut << " holds no chip";
  prog.bus.Flush();
  uint8_t cells[job::kPageBytes];
  // Covers main and spare area and stops at the first byte that is not 0xFF; an empty list
  // succeeds.
  for (uint32_t b : blocks)
    for (uint32_t p = 0; p < job::kPages; ++p) {
      chip->ReadPage(b, p, cells);
      for (uint32_t i = 0; i < job::kPageBytes; ++i)
        if (cells[i] != 0xFF)
          return ::testing::AssertionFailure() << "DUT " << dut << ": block " << b << " page " << p << " byte " << i
                                               << " is 0x" << std::hex << unsigned(cells[i]);
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult JobHarness::MarksIntact() {
  prog.bus.Flush();
  std::ostringstream out;
  for (unsigned dut = 0; dut < sim::Programmer::kSockets; ++dut) {
    const sim::NandChip* chip = prog.Chip(dut);
    if (chip == nullptr) continue;
    // Expands the bad blocks into single mark bytes beside the explicit marks. A block with pages
    // = 3 gives two, on pages 0 and 1, both at the first spare byte.
    std::vector<job::Mark> marks = m_setup.marks[dut];
    for (const job::BadBlock& b : m_setup.bad[dut])
      for (uint32_t p = 0; p < 2; ++p)
        if ((b.pages & (1u << p)) != 0) marks.push_back(job::Mark{b.block, p, job::kMainBytes, b.value});
    for (const job::Mark& m : marks) {
      const uint8_t now = chip->Page(m.block, m.page)[m.column];
      if (now != m.value)
        out << "\n  DUT " << dut << " block " << m.block << " page " << m.page << " column " << m.column << ": 0x"
            << std::hex << unsigned(now) << " for 0x" << unsigned(m.value) << std::dec;
    }
  }
  if (out.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "factory marks changed:" << out.str();
}

::testing::AssertionResult JobHarness::ReadOutIsImage() const {
  if (!m_read_ran) return ::testing::AssertionFailure() << "no read has run";
  const std::vector<uint8_t>& want = m_setup.image.Bytes();
  // This form of mismatch does not look at the end of m_read; it relies on Call having sized
  // m_read to the image.
  const auto diff = std::mismatch(want.begin(), want.end(), m_read.begin());
  if (diff.first == want.end()) return ::testing::AssertionSuccess();
  // Undoes the arithmetic of Image::At: offset 139397 is page 66 of the image, hence block First()
  // + 1, page 2, byte 5.
  const uint64_t at = static_cast<uint64_t>(diff.first - want.begin());
  const uint64_t page = at / job::kPageBytes;
  return ::testing::AssertionFailure() << "the read-out differs first at logical ("
                                       << m_setup.image.First() + page / job::kPages << ", " << page % job::kPages
                                       << ") byte " << at % job::kPageBytes << ": 0x" << std::hex
                                       << unsigned(*diff.second) << " for 0x" << unsigned(*diff.first);
}

void JobHarness::CheckInvariants(const std::string& when) {
  const std::string at = when.empty() ? std::string() : " (" + when + ")";
  prog.bus.Flush();
  const job::Allow& allow = m_setup.allow;
  for (unsigned dut = 0; dut < sim::Programmer::kSockets; ++dut) {
    const sim::NandChip* chip = prog.Chip(dut);
    if (chip == nullptr) continue;
    Seen& seen = m_seen[dut];
    for (const sim::PageRef& pg : chip->ReprogrammedPages()) {
      // The erase count is part of the key, so a page reprogrammed again after another erase is a
      // new violation. It is recorded before the mask is consulted, so one allowed now is not
      // reported later if the test narrows Allowed().
      if (!seen.reprogrammed.insert({pg.block, pg.page, chip->EraseCount(pg.block)}).second) continue;
      if (!InMask(allow.reprogram, dut))
        ADD_FAILURE() << "DUT " << dut << ": block " << pg.block << " page " << pg.page << " programmed "
                      << chip->ProgramCount(pg.block, pg.page) << " times since its last erase" << at;
    }
    for (uint32_t b : chip->ProgrammedBadBlocks()) {
      // Keyed by block alone: further programs into the same bad block are not reported again
      // during the test.
      if (!seen.bad_written.insert(b).second) continue;
      if (!InMask(allow.bad_block_writes, dut))
        ADD_FAILURE() << "DUT " << dut << ": factory-bad block " << b << " was programmed" << at;
    }
    const sim::NandStats& now = chip->Stats();
    sim::NandStats& was = seen.stats;
    // Pairs each counter with its value at the previous check; a counter left out of this table is
    // not checked.
    const struct {
      const char* what;
      uint64_t now, was;
    } counters[] = {
        {"cycles while busy", now.busy_violations, was.busy_violations},
        {"sequence violations", now.sequence_violations, was.sequence_violations},
        {"unknown commands", now.unknown_commands, was.unknown_commands},
        {"reads with both dies selected", now.ce_contention, was.ce_contention},
        {"rows beyond the die", now.high_row_bits, was.high_row_bits},
        {"short addresses", now.short_addresses, was.short_addresses},
        {"column overruns", now.column_overruns, was.column_overruns},
        {"commands before the reset", now.commands_before_reset, was.commands_before_reset},
        {"programs or erases under write protect", now.write_protected, was.write_protected},
    };
    for (const auto& c : counters) {
      // With 5 before and 7 now, 2 are reported. With 5 before and 2 now, the count restarted from
      // zero, so both are new.
      const uint64_t base = c.now < c.was ? 0 : c.was;  // the stats were cleared meanwhile
      if (c.now > base && !InMask(allow.refusals, dut))
        ADD_FAILURE() << "DUT " << dut << ": " << c.now - base << " " << c.what << at;
    }
    // Must follow the loop, whose table took the old values. It runs for allowed sockets too, so
    // their refusals are not reported by a later check.
    was = now;
  }
  const std::vector<std::string>& faults = prog.host.HostFaults();
  if (faults.size() < m_host_faults_seen) m_host_faults_seen = 0;  // the records were cleared meanwhile
  // Host faults belong to no socket, so no Allow mask can excuse them.
  for (; m_host_faults_seen < faults.size(); ++m_host_faults_seen)
    ADD_FAILURE() << "host fault: " << faults[m_host_faults_seen] << at;
}

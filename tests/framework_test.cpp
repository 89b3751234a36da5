// Algorithm class framework: "not supported" defaults, IsSupported, the host API hand-over, the destroy routine.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "framework/LM_Phapi.h"
#include "support/SimFixture.h"

namespace framework_test {

DEVPARMS g_parms{};
DEVPINS g_pins[1]{};
DEVSECTORS g_sects[1]{};

int g_destroyed = 0;

class PlainFlashAlg : public DeletableFlashAlg {
 public:
  PlainFlashAlg() : DeletableFlashAlg(&g_parms, g_pins, g_sects) {}
};

class TestAlg64 : public FlashAlg64 {
 public:
  explicit TestAlg64(uint32_t type = ALGO_FLASH64) : FlashAlg64(&g_parms, g_pins, g_sects) { m_algo_type = type; }
  ~TestAlg64() override { ++g_destroyed; }
  void MarkInPseudoHeap() { m_algo_type |= kAlgoTypeInPseudoHeap; }
};

class TestDeletable : public DeletableFlashAlg {
 public:
  explicit TestDeletable(ALGO_TYPE_E type) : DeletableFlashAlg(&g_parms, g_pins, g_sects, type) {}
  ~TestDeletable() override { ++g_destroyed; }
};

using Framework = SimFixture;

struct DefaultCase {
  const char* op;
  std::function<void()> call;
  uint16_t line;
  const char* file;
};

void ExpectNotSupported(const DefaultCase& c) {
  FlashProgAPIError e = ExpectRaise(c.call);
  EXPECT_EQ(e.Code(), 0x21u) << c.op;
  EXPECT_EQ(e.Line(), c.line) << c.op;
  EXPECT_STREQ(e.File(), c.file) << c.op;
  EXPECT_FALSE(e.HasMessage()) << c.op;
}

TEST_F(Framework, FlashAlgDefaultsRaiseNotSupported) {
  PlainFlashAlg alg;
  alg.ProgApiPtrSet(&prog.host);
  const char* f = "include/FlashAlg_defaults.inl";
  const DefaultCase cases[] = {
      {"PowerUp", [&] { alg.PowerUp(); }, 28, f},
      {"PowerDown", [&] { alg.PowerDown(); }, 34, f},
      {"IDCheck", [&] { alg.IDCheck(); }, 40, f},
      {"BlankCheck", [&] { alg.BlankCheck(); }, 47, f},
      {"Erase", [&] { alg.Erase(); }, 54, f},
      {"Program", [&] { alg.Program(); }, 61, f},
      {"Protect", [&] { alg.Protect(); }, 68, f},
      {"Verify", [&] { alg.Verify(); }, 75, f},
      {"Read", [&] { alg.Read(); }, 82, f},
      {"EraseBlock", [&] { alg.EraseBlock(0); }, 90, f},
      {"ProgramBlock", [&] { alg.ProgramBlock(0); }, 98, f},
      {"ProtectBlock", [&] { alg.ProtectBlock(0); }, 106, f},
      {"Function1", [&] { alg.Function1(nullptr, 0); }, 115, f},
      {"Function2", [&] { alg.Function2(nullptr, 0); }, 124, f},
      {"Function3", [&] { alg.Function3(nullptr, 0); }, 133, f},
      {"Op1", [&] { alg.Op1(nullptr, 0); }, 142, f},
      {"Op2", [&] { alg.Op2(nullptr, 0); }, 151, f},
      {"Op3", [&] { alg.Op3(nullptr, 0); }, 160, f},
  };
  for (const DefaultCase& c : cases) ExpectNotSupported(c);
}

TEST_F(Framework, FlashAlg64DefaultsRaiseNotSupported) {
  TestAlg64 alg;
  alg.ProgApiPtrSet(&prog.host);
  ImagePageInfo info{};
  const char* f = "include/FlashAlg64_defaults.inl";
  const char* f1 = "include/FlashAlg_defaults.inl";
  const DefaultCase cases[] = {
      {"PowerUp", [&] { alg.PowerUp(); }, 27, f},
      {"PowerDown", [&] { alg.PowerDown(); }, 33, f},
      {"IDCheck", [&] { alg.IDCheck(); }, 39, f},
      {"BlankCheck", [&] { alg.BlankCheck(); }, 46, f},
      {"Erase", [&] { alg.Erase(); }, 53, f},
      {"Program(info)", [&] { alg.Program(info); }, 60, f},
      {"Protect", [&] { alg.Protect(); }, 67, f},
      {"Verify(info)", [&] { alg.Verify(info); }, 74, f},
      {"Read(info)", [&] { alg.Read(info); }, 81, f},
      {"VerifySecProt", [&] { alg.VerifySecProt(); }, 90, f},
      {"ReadSecProt", [&] { alg.ReadSecProt(); }, 96, f},
      {"EraseBlock", [&] { alg.EraseBlock(0); }, 108, f},
      {"ProgramBlock", [&] { alg.ProgramBlock(0); }, 116, f},
      {"ProtectBlock", [&] { alg.ProtectBlock(0); }, 124, f},
      {"Function1", [&] { alg.Function1(nullptr, 0); }, 133, f},
      {"Function2", [&] { alg.Function2(nullptr, 0); }, 142, f},
      {"Function3", [&] { alg.Function3(nullptr, 0); }, 151, f},
      {"Op1", [&] { alg.Op1(nullptr, 0); }, 160, f},
      {"Op2", [&] { alg.Op2(nullptr, 0); }, 169, f},
      {"Op3", [&] { alg.Op3(nullptr, 0); }, 178, f},
      // The argument-less forms stay FlashAlg's.
      {"Program()", [&] { alg.Program(); }, 61, f1},
      {"Verify()", [&] { alg.Verify(); }, 75, f1},
      {"Read()", [&] { alg.Read(); }, 82, f1},
  };
  for (const DefaultCase& c : cases) ExpectNotSupported(c);
  // Through the host's interfaces, as the host calls them.
  ZrAlgorithm* zr = &alg;
  ExpectNotSupported({"ZrAlgorithm::PowerUp", [&] { zr->PowerUp(); }, 27, f});
  AlgImagePaging* paging = &alg;
  ExpectNotSupported({"AlgImagePaging::Program", [&] { paging->Program(info); }, 60, f});
}

TEST_F(Framework, IsSupportedAnswersOnlyQueryZero) {
  TestAlg64 alg;
  EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_0, nullptr));
  void* out = &alg;
  EXPECT_FALSE(alg.IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), &out));
  EXPECT_EQ(out, nullptr);
  out = &alg;
  EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_0, &out));
  EXPECT_EQ(out, nullptr);
}

TEST_F(Framework, ProgApiPtrSetRegistersTheHostAndInitializeCachesAddresses) {
  Unregister();
  TestAlg64 alg;
  EXPECT_TRUE(DebugHas("ZrAlgorithm Constructed"));
  alg.Initialize();  // no host API yet: nothing happens
  EXPECT_FALSE(DebugHas("ZrAlgorithm Initialized"));
  alg.ProgApiPtrSet(&prog.host);
  EXPECT_EQ(LM_Phapi::RegisteredAPI(), &prog.host);
  EXPECT_EQ(alg.APITypeGet(), PROG_API_FLASH);
  prog.host.ClearRecords();
  alg.Initialize();
  EXPECT_TRUE(DebugHas("ZrAlgorithm Initialized"));
  std::vector<sim::HostEventKind> kinds;
  for (const auto& e : prog.host.Events()) kinds.push_back(e.kind);
  const std::vector<sim::HostEventKind> expected = {
      sim::HostEventKind::kAuxBaseAddrGet, sim::HostEventKind::kGangSktBaseAddrGet,
      sim::HostEventKind::kCompareValueAddrGet, sim::HostEventKind::kCompareMaskAddrGet};
  EXPECT_EQ(kinds, expected);
}

TEST_F(Framework, AlgorithmDestructByTypeAndHeap) {
  g_destroyed = 0;
  ZrAlgorithm::AlgorithmDestruct(nullptr);

  // Type 5 in the pseudo-heap: destroyed in place, its block released.
  void* block = LM_Phapi::AlignedBufGet(sizeof(TestAlg64));
  TestAlg64* in_heap = new (block) TestAlg64();
  in_heap->MarkInPseudoHeap();
  EXPECT_EQ(static_cast<ZrAlgorithm*>(in_heap)->AlgoTypeGet(), 0x80000005u);
  ZrAlgorithm::AlgorithmDestruct(in_heap);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
  EXPECT_TRUE(DebugHas("ZrAlg Destruct: manual delete from LM_Phapi buffer"));

  // Type 5, 8 and 9 on the ordinary heap, 6 whatever bit 31 says, 3 and 4 through their own destructor.
  for (uint32_t type : {5u, 8u, 9u, 6u, 0x80000006u}) {
    g_destroyed = 0;
    ZrAlgorithm::AlgorithmDestruct(new TestAlg64(type));
    EXPECT_EQ(g_destroyed, 1) << type;
  }
  for (auto type : {AlgorithmTypes::ALGO_TYPE_3, AlgorithmTypes::ALGO_TYPE_4}) {
    g_destroyed = 0;
    ZrAlgorithm::AlgorithmDestruct(new TestDeletable(type));
    EXPECT_EQ(g_destroyed, 1) << type;
  }
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);

  // Other types are left alone.
  g_destroyed = 0;
  TestAlg64 other(AlgorithmTypes::ALGO_ZR);
  ZrAlgorithm::AlgorithmDestruct(&other);
  EXPECT_EQ(g_destroyed, 0);
}

}  // namespace framework_test

// Program, verify and read on the plain path, on the simulated chips.
#include <gtest/gtest.h>

#include <vector>

#include "support/AlgoFixture.h"

namespace {

constexpr uint32_t kPage = 2112;
constexpr uint32_t kBlockBytes = 64 * kPage;

std::vector<uint8_t> MakeImage(uint32_t blocks) {
  std::vector<uint8_t> image(blocks * kBlockBytes, 0xFF);
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t p = 0; p < 64; ++p)
      for (uint32_t i = 0; i < 2048; ++i) image[(b * 64 + p) * kPage + i] = static_cast<uint8_t>(b * 7 + p * 3 + i);
  return image;
}

class ProgramPlain : public AlgoFixture {
 protected:
  void Start(uint32_t scheme, uint32_t blocks) {
    image = MakeImage(blocks);
    prog.host.SetImage(image);
    prog.host.SetParam("Bad block handling type", scheme);
    ASSERT_TRUE(Init().Ok());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    prog.host.ClearRecords();
  }
  ImagePageInfo Window() {
    ImagePageInfo info{};
    info.buf_p = window.data();
    info.buf_end_p = window.data() + window.size() - 1;
    info.num_blks = static_cast<uint32_t>(window.size() / kBlockBytes);
    return info;
  }
  sim::CallResult Op(const char* name) {
    window = image;
    ImagePageInfo info = Window();
    if (std::string(name) == "Program") return prog.host.Call(name, [&] { return nand->Program(info); });
    if (std::string(name) == "Verify") return prog.host.Call(name, [&] { return nand->Verify(info); });
    for (auto& c : window) c = 0;
    auto r = prog.host.Call(name, [&] { return nand->Read(info); });
    return r;
  }
  std::vector<uint8_t> image, window;
};

TEST_F(ProgramPlain, RoundTripWithSkip) {
  prog.Chip(2)->SetFactoryBad(1);
  Start(1, 4);
  auto p = Op("Program");
  ASSERT_TRUE(p.Ok()) << p.message;
  EXPECT_EQ(p.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t b = 0; b < 4; ++b) {
      uint32_t phys = (dut == 2 && b >= 1) ? b + 1 : b;
      EXPECT_EQ(prog.Chip(dut)->Page(phys, 5), std::vector<uint8_t>(image.begin() + (b * 64 + 5) * kPage,
                                                                    image.begin() + (b * 64 + 6) * kPage))
          << dut << " " << b;
    }
  auto v = Op("Verify");
  ASSERT_TRUE(v.Ok()) << v.message;
  EXPECT_EQ(v.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  auto r = Op("Read");
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(window == image);
}

}  // namespace

#include "framework/lm_alg.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kSourceName = "main";
constexpr int kStopLine = 143;
}  // namespace

extern "C" __attribute__((visibility("default"))) void lm_alg_main(void) {
  LmAlgInit();
  ose::stop(ose::current_process(), kSourceName, kStopLine);  // not reached: LmAlgInit serves for ever
}

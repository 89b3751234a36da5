// Results the standard algorithm's operations return to the host (0: done).
#pragma once

namespace stdnand_result {
constexpr int kResultStopped = 1;      // the host asked to stop
constexpr int kResultAddressFail = 2;  // a block-level step: the chips stayed busy before an address cycle
constexpr int kResultOpenFail = 2;     // a block-level step: a page could not be opened for reading
constexpr int kResultBlankFail = 3;
constexpr int kResultProgramFail = 6;
constexpr int kResultEraseFail = 10;
constexpr int kResultVerifyFail = 11;
constexpr int kResultReadFail = 12;
}  // namespace stdnand_result

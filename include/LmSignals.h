// Signals of the host handshake.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/OseTypes.h"

class ProgAPI;
class ZrAlgorithm;

constexpr SIGSELECT kSigHandshake = 3;  // host: {3, ProgAPI*}; module: {3, ZrAlgorithm*}
constexpr SIGSELECT kSigDestroy = 4;    // host: {4} destroy; module: {4} done

struct ProgApiSignal {
  SIGSELECT sig_no;
  ProgAPI* prog_api_p;
};
struct AlgorithmSignal {
  SIGSELECT sig_no;
  ZrAlgorithm* algorithm_p;
};
struct DestroySignal {
  SIGSELECT sig_no;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ProgApiSignal) == 8 && sizeof(AlgorithmSignal) == 8 && sizeof(DestroySignal) == 4,
              "signal layouts");
#endif

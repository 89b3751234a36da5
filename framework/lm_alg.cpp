#include "framework/lm_alg.h"

#include "LmSignals.h"
#include "ProgAPI.h"
#include "ZrAlgorithm.h"
#include "platform/Kernel.h"

union SIGNAL {
  SIGSELECT sig_no;
  ProgApiSignal prog_api;
  AlgorithmSignal algorithm;
  DestroySignal destroy;
};

namespace {
constexpr const char* kNoFile = "file_info_unavailable";
constexpr int kNoLine = 0;
}  // namespace

void LmAlgInit() {
  static const SIGSELECT kHandshakeOnly[] = {1, kSigHandshake};
  static const SIGSELECT kAnySignal[] = {0};

  ZrAlgorithm* algorithm = AlgoCreate();
  if (algorithm == nullptr) {
    dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
  } else {
    union SIGNAL* request = ose::receive(kHandshakeOnly, kNoFile, kNoLine);
    dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
    algorithm->ProgApiPtrSet(request->prog_api.prog_api_p);

    union SIGNAL* reply = ose::alloc(sizeof(AlgorithmSignal), kSigHandshake, kNoFile, kNoLine);
    reply->algorithm.algorithm_p = algorithm;
    ose::send(&reply, ose::sender(&request, kNoFile, kNoLine), kNoFile, kNoLine);
    dbgprintf("LmAlgInit():  Sent ptr to ZrAlgorithm.\n");
    ose::free_buf(&request, kNoFile, kNoLine);
  }

  for (;;) {
    union SIGNAL* sig = ose::receive(kAnySignal, kNoFile, kNoLine);
    if (sig->sig_no == kSigDestroy) {
      if (algorithm != nullptr) {
        try {
          ZrAlgorithm::AlgorithmDestruct(algorithm);
        } catch (const FlashProgAPIError& error) {
          // The host must still get its answer; the error goes to the debug channel.
          dbgprintf("LmAlgInit(): error %u at %s line %u while destroying the algorithm\n",
                    static_cast<unsigned>(error.Code()), error.File(), static_cast<unsigned>(error.Line()));
        }
        algorithm = nullptr;
      }
      union SIGNAL* done = ose::alloc(sizeof(DestroySignal), kSigDestroy, kNoFile, kNoLine);
      ose::send(&done, ose::sender(&sig, kNoFile, kNoLine), kNoFile, kNoLine);
    } else {
      dbgprintf("LmAlgInit(): Received unknown signal\n");
    }
    ose::free_buf(&sig, kNoFile, kNoLine);
  }
}

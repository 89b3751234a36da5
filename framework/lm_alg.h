// Load-module entry: handshake with the host and the destroy server.
#pragma once

class ZrAlgorithm;

extern "C" void lm_alg_main(void);
[[noreturn]] void LmAlgInit();
// Builds the device's algorithm (device tables); NULL when it cannot be built.
ZrAlgorithm* AlgoCreate();

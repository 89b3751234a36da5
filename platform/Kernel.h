// Kernel calls used by the module, in their debug form (caller's file and line).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/OseTypes.h"

namespace ose {

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line);
// sel[0] = number of signal numbers that follow; 0 = any signal.
union SIGNAL* receive(const SIGSELECT* sel, const char* file, int line);
PROCESS sender(union SIGNAL** sig, const char* file, int line);
void send(union SIGNAL** sig, PROCESS to, const char* file, int line);
void free_buf(union SIGNAL** sig, const char* file, int line);
PROCESS current_process();
void stop(PROCESS pid, const char* file, int line);
void delay(OSTIME ms);
uint32_t clock();  // microseconds, wraps at 2^32

}  // namespace ose

// Kernel debug channel.
void dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text);

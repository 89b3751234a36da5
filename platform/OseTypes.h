// Basic kernel types shared by the module and the kernel it runs on.
#pragma once
#include <cstdint>

typedef uint32_t SIGSELECT;
typedef uint32_t PROCESS;
typedef uint32_t OSBUFSIZE;
typedef uint32_t OSTIME;

union SIGNAL;  // defined by each user of signals (first word: the signal number)

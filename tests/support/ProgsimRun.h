// The job runner started as a user starts it, for tests of whole jobs: its exit status and everything it printed,
// the files a run reads and writes.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kit {

struct ProgsimRun {
  int status;
  std::string out;
};

inline ProgsimRun Progsim(const std::string& args) {
  const std::string command = std::string(LM_PROGSIM_COMMAND) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProgsimRun run{-1, ""};
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The last line of a run's output (progsim's verdict).
inline std::string LastLine(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  const size_t nl = s.rfind('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// A scratch file of this process (ctest runs the test shards side by side, each in a process of its own).
inline std::string TempPath(const char* name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

// A file's whole text; empty when there is none.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kit

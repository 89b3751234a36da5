// docs/SCHEMES.md against the module: an entry for every registered scheme with its number, name, file and test
// files (each one there, naming the scheme in its opening comment and its code); the parameters each entry lists
// against those its scheme asks the host for (progsim --params-used), and every example job run as the entry gives
// it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbm/BBRegistry.h"
#include "support/ProgsimRun.h"

namespace scheme_catalogue_doc_test {

using kit::ReadFile;

// ---- The document ----

struct DocParam {
  std::vector<std::string> names;  // as written; a word N stands for a number
  bool at_program = false;         // "asked at program": not asked before the first program
  std::string condition;           // "asked only with `--param "X=V"`": the option that makes it asked
};

struct DocEntry {
  uint32_t number = 0;
  std::string name, file, example, verdict;
  std::vector<std::string> tests;  // the test files, from the source directory
  std::vector<DocParam> params;
  bool params_given = false;  // a "- Parameters:" line
};

struct Doc {
  std::string setup;                // the shell lines that make the examples' files
  std::vector<DocParam> algorithm;  // the algorithm's own parameters, asked whatever the scheme
  std::map<uint32_t, DocEntry> entries;
  std::vector<std::string> errors;  // malformed or repeated entries
};

std::string Backticked(const std::string& text, size_t* from) {
  const size_t open = text.find('`', *from);
  if (open == std::string::npos) return std::string();
  const size_t close = text.find('`', open + 1);
  if (close == std::string::npos) return std::string();
  *from = close + 1;
  return text.substr(open + 1, close - open - 1);
}

// "  - `A`, `B` — description": the names before the dash, the markers after it.
DocParam ParseParam(const std::string& line) {
  DocParam p;
  const size_t dash = line.find(" \xE2\x80\x94 ");  // " — "
  const std::string names = line.substr(0, dash);
  for (size_t at = 0;;) {
    const std::string name = Backticked(names, &at);
    if (name.empty()) break;
    p.names.push_back(name);
  }
  if (dash != std::string::npos) {
    const std::string text = line.substr(dash);
    p.at_program = text.find("asked at program") != std::string::npos;
    const size_t only = text.find("asked only with `");
    if (only != std::string::npos) {
      size_t at = only;
      p.condition = Backticked(text, &at);
    }
  }
  return p;
}

const Doc& TheDoc() {
  static const Doc doc = [] {
    Doc d;
    std::ifstream in(std::string(LM_SOURCE_DIR) + "/docs/SCHEMES.md");
    std::string line;
    enum { kNone, kSetup, kAlgorithm, kEntry } state = kNone;
    bool in_params = false;
    std::string bullet;  // the parameter line being read, with its continuation lines
    DocEntry* entry = nullptr;
    while (std::getline(in, line)) {
      if (state == kSetup) {
        if (line == "```") state = kNone;
        else d.setup += line + "\n";
        continue;
      }
      if (line == "```sh" && d.setup.empty()) {
        state = kSetup;
        continue;
      }
      if (line.rfind("## ", 0) == 0) {
        state = line.find("algorithm's parameters") != std::string::npos ? kAlgorithm : kNone;
        continue;
      }
      std::smatch m;
      if (std::regex_match(line, m, std::regex("### ([0-9]+) \"(.*)\""))) {
        const uint32_t number = static_cast<uint32_t>(std::stoul(m[1].str()));
        if (d.entries.count(number) != 0) d.errors.push_back("two entries for scheme " + m[1].str());
        entry = &d.entries[number];
        entry->number = number;
        entry->name = m[2].str();
        state = kEntry;
        in_params = false;
        continue;
      }
      if (state == kAlgorithm && line.rfind("- `", 0) == 0) {
        bullet = line.substr(2);
        d.algorithm.push_back(ParseParam(bullet));
      } else if (state == kAlgorithm && line.rfind("  ", 0) == 0 && !d.algorithm.empty()) {
        bullet += " " + line.substr(2);
        d.algorithm.back() = ParseParam(bullet);
      }
      if (state != kEntry) continue;
      size_t at = 0;
      if (line.rfind("- File: ", 0) == 0) {
        entry->file = Backticked(line, &at);
      } else if (line.rfind("- Tests: ", 0) == 0) {
        for (std::string test = Backticked(line, &at); !test.empty(); test = Backticked(line, &at))
          entry->tests.push_back(test);
      } else if (line.rfind("- Example: ", 0) == 0) {
        entry->example = Backticked(line, &at);
      } else if (line.rfind("- Verdict: ", 0) == 0) {
        entry->verdict = Backticked(line, &at);
      } else if (line.rfind("- Parameters:", 0) == 0) {
        entry->params_given = true;
        in_params = true;
      } else if (in_params && line.rfind("  - `", 0) == 0) {
        bullet = line.substr(4);
        entry->params.push_back(ParseParam(bullet));
      } else if (in_params && line.rfind("    ", 0) == 0 && !entry->params.empty()) {  // the bullet goes on
        bullet += " " + line.substr(4);
        entry->params.back() = ParseParam(bullet);
      } else if (line.rfind("- ", 0) == 0) {
        in_params = false;
      }
    }
    return d;
  }();
  return doc;
}

// A parameter name as the entry writes it, as a pattern: a word N is any number.
std::regex NamePattern(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool word_n = name[i] == 'N' && (i == 0 || name[i - 1] == ' ') && (i + 1 == name.size() || name[i + 1] == ' ');
    if (word_n) {
      out += "[0-9]+";
    } else if (std::string("\\^$.|?*+()[]{}").find(name[i]) != std::string::npos) {
      out += '\\';
      out += name[i];
    } else {
      out += name[i];
    }
  }
  return std::regex(out);
}

bool Matches(const std::string& asked, const std::vector<DocParam>& params) {
  for (const DocParam& p : params)
    for (const std::string& n : p.names)
      if (std::regex_match(asked, NamePattern(n))) return true;
  return false;
}

bool AnyAsked(const std::string& name, const std::set<std::string>& asked) {
  const std::regex pattern = NamePattern(name);
  for (const std::string& a : asked)
    if (std::regex_match(a, pattern)) return true;
  return false;
}

// ---- The test files ----

// A source file as its opening comment (the `//` lines before anything else) and its code without comments.
struct TestSource {
  std::string opening, code;
};

TestSource SplitSource(const std::string& text) {
  TestSource out;
  size_t at = 0;
  while (text.compare(at, 2, "//") == 0) {
    const size_t end = std::min(text.find('\n', at), text.size());
    out.opening += text.substr(at + 2, end - at - 2) + " ";
    at = end + 1;
  }
  char quote = 0;  // inside a string or character literal: its quote
  for (size_t i = std::min(at, text.size()); i < text.size(); ++i) {
    if (quote == 0 && text.compare(i, 2, "//") == 0) {
      i = std::min(text.find('\n', i), text.size()) - 1;
    } else if (quote == 0 && text.compare(i, 2, "/*") == 0) {
      i = std::min(text.find("*/", i + 2), text.size() - 2) + 1;
    } else {
      if (quote != 0 && text[i] == '\\' && i + 1 < text.size()) out.code += text[i++];
      else if (text[i] == '"' || text[i] == '\'') quote = quote == 0 ? text[i] : quote == text[i] ? 0 : quote;
      out.code += text[i];
    }
  }
  return out;
}

// Whether text holds the number as a word of its own ("schemes 9, 56 and 43.", "{26, ", "type=152'").
bool NamesNumber(const std::string& text, uint32_t number) {
  const std::string n = std::to_string(number);
  const auto word = [&](size_t i) {
    return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_');
  };
  for (size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + 1)) {
    const size_t end = at + n.size();
    const bool starts = at == 0 || (!word(at - 1) && text[at - 1] != '.');
    const bool ends = !word(end) && !(end < text.size() && text[end] == '.' && word(end + 1));
    if (starts && ends) return true;
  }
  return false;
}

// ---- Running the examples ----

// The directory the set-up ran in, once per process (the shards run side by side); removed at the process's end.
struct ScratchDir {
  std::string path;
  ~ScratchDir() { Remove(); }
  void Remove() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
    if (!path.empty()) std::filesystem::remove(path + ".sh", ec);
  }
};

const std::string& WorkDir() {
  static ScratchDir scratch;
  static std::string& dir = scratch.path;
  static std::once_flag once;
  std::call_once(once, [] {
    dir = ::testing::TempDir() + "schemes_doc_" + std::to_string(getpid());
    const std::string script = "mkdir -p '" + dir + "' && cd '" + dir + "' && progsim() { " LM_PROGSIM_COMMAND
                               " \"$@\"; } && " + TheDoc().setup;
    std::ofstream(dir + ".sh") << script;
    const int status = std::system(("sh '" + dir + ".sh' >/dev/null 2>&1").c_str());
    if (status != 0) {
      scratch.Remove();
      dir.clear();
    }
  });
  return dir;
}

struct ExampleRun {
  int status = -1;
  std::string out;                  // standard output and error
  std::string verdict;              // the last line
  std::vector<std::string> params;  // params_used, in order
};

// The names in progsim's list of the parameters used ("parameters used (N):", then one `  "NAME" ...` line each).
std::vector<std::string> ParamsUsed(const std::string& out) {
  std::vector<std::string> names;
  const size_t list = out.find("\nparameters used (");
  if (list == std::string::npos) return names;
  std::istringstream lines(out.substr(out.find('\n', list + 1) + 1));
  std::string line;
  while (std::getline(lines, line) && line.rfind("  \"", 0) == 0) names.push_back(line.substr(3, line.find('"', 3) - 3));
  return names;
}

// A command line of the document ("progsim ...") run in the work directory, with the parameters it asked for.
ExampleRun RunExample(const std::string& command, const std::string& tag) {
  ExampleRun run;
  const std::string dir = WorkDir();
  if (dir.empty()) return run;
  const std::string script = dir + "/" + tag + ".sh";
  const std::string out = dir + "/" + tag + ".out";
  std::ofstream(script) << "cd '" << dir << "' && progsim() { " LM_PROGSIM_COMMAND " \"$@\"; } && " << command
                        << " --params-used\n";
  const int status = std::system(("sh '" + script + "' >'" + out + "' 2>&1").c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  std::string s = run.out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  run.verdict = s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
  run.params = ParamsUsed(run.out);
  return run;
}

// The example's command with its operations replaced by a power-up: Initialize and the power-up scan.
std::string PowerUpOf(const std::string& example) {
  return std::regex_replace(example, std::regex(" --ops [^ ]+"), "") + " --ops powerup";
}

struct Registered {
  uint32_t id = 0;
  std::string name, file;
};
// The module's schemes in the registry (the test binary registers schemes of its own, from outside bbm/).
std::vector<Registered> RegisteredSchemes() {
  std::vector<Registered> out;
  const BBSchemeRegistry& registry = BBSchemeRegistry::Global();
  for (int i = 0; i < registry.Count(); ++i) {
    Registered r;
    const char* name = nullptr;
    const char* file = nullptr;
    if (!BBSchemeQueryId(registry.Entry(i), &r.id) || !BBSchemeQueryName(registry.Entry(i), &name) ||
        !BBSchemeQueryFile(registry.Entry(i), &file))
      continue;
    r.name = name;
    r.file = file;
    if (r.file.rfind("bbm/", 0) == 0) out.push_back(r);
  }
  return out;
}

std::set<std::string> AlgorithmNames(bool at_program) {
  std::set<std::string> names;
  for (const DocParam& p : TheDoc().algorithm)
    if (p.at_program == at_program) names.insert(p.names.begin(), p.names.end());
  return names;
}

// ---- The catalogue ----

TEST(SchemeCatalogueDoc, EveryRegisteredSchemeHasAnEntryWithItsNumberNameAndFile) {
  const Doc& doc = TheDoc();
  EXPECT_TRUE(doc.errors.empty()) << doc.errors.front();
  const std::vector<Registered> schemes = RegisteredSchemes();
  ASSERT_FALSE(schemes.empty());
  std::set<uint32_t> registered;
  for (const Registered& r : schemes) {
    SCOPED_TRACE(testing::Message() << "scheme " << r.id);
    registered.insert(r.id);
    const auto it = doc.entries.find(r.id);
    ASSERT_NE(it, doc.entries.end()) << "no entry for scheme " << r.id << " \"" << r.name << "\"";
    EXPECT_EQ(it->second.name, r.name);
    EXPECT_EQ(it->second.file, r.file);
    EXPECT_TRUE(it->second.params_given) << "a Parameters line";
    EXPECT_FALSE(it->second.tests.empty()) << "a Tests line";
    for (const std::string& test : it->second.tests) {
      SCOPED_TRACE(test);
      const std::string path = std::string(LM_SOURCE_DIR) + "/" + test;
      if (!std::filesystem::is_regular_file(path)) {
        ADD_FAILURE() << "no such test file";
        continue;
      }
      const TestSource source = SplitSource(ReadFile(path));
      EXPECT_TRUE(NamesNumber(source.opening, r.id)) << "the opening comment names the scheme";
      EXPECT_TRUE(NamesNumber(source.code, r.id)) << "the code names the scheme";
    }
    EXPECT_EQ(it->second.example.rfind("progsim ", 0), 0u) << "an example command: " << it->second.example;
  }
  for (const auto& e : doc.entries) EXPECT_EQ(registered.count(e.first), 1u) << "entry " << e.first << " is no scheme";
}

// The algorithm's own list is what every scheme's Initialize and power-up ask beyond the scheme, and its list at
// program what a whole job adds: scheme 1's asks.
TEST(SchemeCatalogueDoc, TheAlgorithmsParametersAreWhatSchemeOneAsks) {
  ASSERT_FALSE(WorkDir().empty()) << "the set-up block ran";
  const ExampleRun run = RunExample("progsim --param \"Bad block handling type=1\" --ops powerup", "algorithm");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::set<std::string> asked(run.params.begin(), run.params.end());
  EXPECT_EQ(asked, AlgorithmNames(false));

  const ExampleRun job = RunExample("progsim --image i4.bin --param \"Bad block handling type=1\"", "algorithm_job");
  ASSERT_EQ(job.status, 0) << job.out;
  std::set<std::string> at_program(job.params.begin(), job.params.end());
  for (const std::string& name : asked) at_program.erase(name);
  EXPECT_EQ(at_program, AlgorithmNames(true));
}

class SchemeEntry : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    for (const Registered& r : RegisteredSchemes())
      if (r.id == GetParam()) scheme = r;
    const auto it = TheDoc().entries.find(scheme.id);
    ASSERT_NE(it, TheDoc().entries.end()) << "no entry for scheme " << scheme.id;
    entry = &it->second;
    ASSERT_FALSE(WorkDir().empty()) << "the set-up block ran";
  }
  Registered scheme;
  const DocEntry* entry = nullptr;
};

// Every parameter the scheme asks for during Initialize and the power-up, beyond the algorithm's, is listed;
// every one listed is asked then, at program (checked with the example job) or once its condition is given.
TEST_P(SchemeEntry, ListsTheParametersItsSchemeAsksFor) {
  const std::string tag = "scheme" + std::to_string(scheme.id);
  const ExampleRun run = RunExample(PowerUpOf(entry->example), tag + "_powerup");
  ASSERT_FALSE(run.params.empty()) << run.out;
  const std::set<std::string> algorithm = AlgorithmNames(false);
  const std::set<std::string> asked(run.params.begin(), run.params.end());
  for (const std::string& name : run.params) {
    if (algorithm.count(name) == 0) {
      EXPECT_TRUE(Matches(name, entry->params)) << "asked, not listed: \"" << name << "\"";
    }
  }
  for (const DocParam& p : entry->params) {
    if (p.at_program) continue;
    std::set<std::string> with_condition;
    if (!p.condition.empty()) {
      const ExampleRun given = RunExample(PowerUpOf(entry->example) + " " + p.condition, tag + "_condition");
      with_condition.insert(given.params.begin(), given.params.end());
    }
    for (const std::string& name : p.names)
      EXPECT_TRUE(AnyAsked(name, p.condition.empty() ? asked : with_condition))
          << "listed, never asked: \"" << name << "\"" << (p.condition.empty() ? "" : " with ") << p.condition;
  }
}

// The example runs and passes (or ends as the entry's verdict says, for a scheme that refuses this device); the
// parameters listed as asked at program are asked in it.
TEST_P(SchemeEntry, ExampleJobEndsAsTheEntrySays) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the example jobs run in the native configuration only (sanitizer build)";
#elif defined(__powerpc__)
  GTEST_SKIP() << "the example jobs run in the native configuration only (PowerPC build under qemu)";
#else
  const ExampleRun run = RunExample(entry->example, "scheme" + std::to_string(scheme.id) + "_example");
  if (entry->verdict.empty()) {
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.verdict.rfind("job passed", 0), 0u) << run.verdict;
  } else {
    EXPECT_EQ(run.verdict, entry->verdict) << run.out;
  }
  const std::set<std::string> asked(run.params.begin(), run.params.end());
  for (const DocParam& p : entry->params) {
    if (!p.at_program) continue;
    for (const std::string& name : p.names) EXPECT_TRUE(AnyAsked(name, asked)) << "never asked: \"" << name << "\"";
  }
#endif
}

std::vector<uint32_t> RegisteredIds() {
  std::vector<uint32_t> ids;
  for (const Registered& r : RegisteredSchemes()) ids.push_back(r.id);
  return ids;
}

INSTANTIATE_TEST_SUITE_P(Registered, SchemeEntry, testing::ValuesIn(RegisteredIds()),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Scheme" + std::to_string(info.param);
                         });

}  // namespace scheme_catalogue_doc_test

// Scheme registry and factory: the linked schemes, construction by number, its errors, the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBRegistry.h"
#include "support/SchemeKit.h"

namespace bbm_registry_test {

using Registry = SchemeKit;

struct Linked {
  std::string name, file;
};

std::map<uint32_t, Linked> LinkedSchemes() {
  std::map<uint32_t, Linked> out;
  const BBSchemeRegistry& reg = BBSchemeRegistry::Global();
  for (int i = 0; i < reg.Count(); ++i) {
    const char* name = nullptr;
    const char* file = nullptr;
    uint32_t id = 0;
    BadBlockMgr::BBSchemeCtor ctor = nullptr;
    EXPECT_TRUE(BBSchemeQueryName(reg.Entry(i), &name) && BBSchemeQueryId(reg.Entry(i), &id) &&
                BBSchemeQueryFile(reg.Entry(i), &file) && BBSchemeQueryCtor(reg.Entry(i), &ctor))
        << "entry " << i;
    EXPECT_NE(ctor, nullptr) << "entry " << i;
    EXPECT_EQ(out.count(id), 0u) << "identifier " << id << " registered twice";
    out[id] = Linked{name, file};
  }
  return out;
}

TEST_F(Registry, TheBasicSchemesAreLinkedWithUniqueNumbers) {
  std::map<uint32_t, Linked> linked = LinkedSchemes();
  for (const auto& entry : linked)
    std::printf("scheme %3u  %-40s %s\n", static_cast<unsigned>(entry.first), entry.second.name.c_str(),
                entry.second.file.c_str());
  ASSERT_GE(linked.size(), 3u);
  EXPECT_EQ(linked[0].name, "None");
  EXPECT_EQ(linked[0].file, "bbm/BBMgr_None.cpp");
  EXPECT_EQ(linked[1].name, "Skip Bad Blocks");
  EXPECT_EQ(linked[1].file, "bbm/BBMgr_Skip.cpp");
  EXPECT_EQ(linked[181].name, "Skip with Atmel BBM Largepage");
  EXPECT_EQ(linked[181].file, "bbm/BBMgr_Skip_Atmel_Largepage.cpp");
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BBSchemeRegistry::Global().Count());
}

TEST_F(Registry, ConstructBuildsTheSchemeTheParameterNames) {
  struct Case {
    uint32_t id;
    const char* display;
    bool skip_class;
  };
  const Case cases[] = {{181, "Skip with Atmel BBM Largepage", true}, {1, "Skip Bad Blocks", true}, {0, "None", false}};
  for (const Case& c : cases) {
    ClearRecords();
    sim::CallResult r = Build(c.id);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + c.display});
    EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(scheme) != nullptr, c.skip_class) << c.id;
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
  }
}

TEST_F(Registry, ConstructErrors) {
  struct Case {
    const char* name;
    std::optional<uint32_t> value;  // the selector's value; none: the host lacks it
    const char* param;              // the name handed to Construct; NULL: the default
    RaisedError error;
  };
  const Case cases[] = {
      {"Unknown", 7u, nullptr, {553, 404, "BadBlockMgr", "Unsupported Bad block handling type ID=0x 7"}},
      {"UnknownWide", 0x1234u, nullptr, {553, 404, "BadBlockMgr", "Unsupported Bad block handling type ID=0x1234"}},
      {"Missing", std::nullopt, nullptr, {553, 395, "BadBlockMgr", "Missing parameter: Bad block handling type"}},
      {"MissingOwnName", std::nullopt, "BBM selector", {553, 395, "BadBlockMgr", "Missing parameter: BBM selector"}},
      {"UnknownOwnName", 0xEEu, "BBM selector", {553, 404, "BadBlockMgr", "Unsupported BBM selector ID=0xEE"}},
  };
  for (const Case& c : cases) {
    prog.host.RemoveParam(kit::kSchemeParam);
    prog.host.RemoveParam("BBM selector");
    if (c.value) Param(c.param != nullptr ? c.param : kit::kSchemeParam, *c.value);
    ClearRecords();
    sim::CallResult r =
        prog.host.Call("Construct", [&] { return BadBlockMgr::Construct(&params, c.param) != nullptr; });
    EXPECT_EQ(ErrorOf(r), c.error) << c.name;
    EXPECT_EQ(r.file, "BadBlockMgr") << c.name;
    EXPECT_TRUE(EventLog().empty()) << c.name;
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u) << c.name;
  }
}

// Query functions of schemes that cannot be queried or built.
bool NoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  if (q == BadBlockMgr::BB_QUERY_NAME) return false;
  return BBSchemeAnswer(q, out, "x", 200, "bbm/x.cpp", BBMgr_Skip::Construct);
}
bool NullName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, nullptr, 201, "bbm/x.cpp", BBMgr_Skip::Construct);
}
bool NoCtor(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  if (q == BadBlockMgr::BB_QUERY_CTOR) return false;
  return BBSchemeAnswer(q, out, "No ctor", 202, "bbm/x.cpp", BBMgr_Skip::Construct);
}
bool NullCtor(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, "Null ctor", 203, "bbm/x.cpp", nullptr);
}
bool Plain(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, "Plain", 204, "bbm/BBMgr_Plain.cpp", BBMgr_Skip::Construct);
}

TEST_F(Registry, SchemesThatCannotBeQueriedOrBuilt) {
  BBSchemeRegistry reg;
  for (auto q : {NoName, NullName, NoCtor, NullCtor}) reg.Add(q);
  struct Case {
    uint32_t id;
    uint16_t line;
    const char* message;
    const char* log;  // the event-log line before the error, if any
  };
  const Case cases[] = {
      {200, 409, "Error querying BadBlocking Scheme", nullptr},
      {201, 409, "Error querying BadBlocking Scheme", nullptr},
      {202, 417, "Error constructing BadBlocking Scheme", "Bad blocking scheme = No ctor"},
      {203, 417, "Error constructing BadBlocking Scheme", "Bad blocking scheme = Null ctor"},
  };
  for (const Case& c : cases) {
    Param(kit::kSchemeParam, c.id);
    ClearRecords();
    sim::CallResult r = prog.host.Call("Construct", [&] { return reg.Construct(&params, nullptr) != nullptr; });
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, "BadBlockMgr", c.message})) << c.id;
    EXPECT_EQ(EventLog(), c.log != nullptr ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.id;
  }
}

TEST_F(Registry, TheRegistryHolds256Entries) {
  BBSchemeRegistry reg;
  for (int i = 1; i <= 256; ++i) ASSERT_EQ(reg.Add(Plain), i);
  EXPECT_EQ(reg.Add(Plain), -1);
  EXPECT_EQ(reg.Count(), 256);
  EXPECT_TRUE(DebugHas("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256"));
}

TEST_F(Registry, ListingShowsEveryEntryAndStopsAtANullOne) {
  // As many entries as the module's registry holds, one of them without a constructor.
  const int entries = BBSchemeRegistry::Global().Count();
  ASSERT_GT(entries, 40);
  BBSchemeRegistry reg;
  for (int i = 0; i < entries; ++i) reg.Add(i == 40 ? NoCtor : Plain);
  EXPECT_EQ(reg.List(), entries);
  std::vector<std::string> lines = Debug();
  const auto header = std::find(lines.begin(), lines.end(), "Registered Bad Blocking schemes are:");
  ASSERT_NE(header, lines.end());
  ASSERT_GE(lines.end() - header, entries + 1);
  for (int i = 0; i < entries; ++i)
    EXPECT_EQ(header[1 + i], i == 40 ? "Error querying BadBlocking Scheme"
                                     : "    Plain" + std::string(25, ' ') + "\tID=0xCC  FileName=bbm/BBMgr_Plain.cpp ")
        << i;

  BadBlockMgr::GetAllBBSchemes();
  EXPECT_TRUE(DebugHas("    None" + std::string(26, ' ') + "\tID=0x 0  FileName=bbm/BBMgr_None.cpp  "));
  EXPECT_TRUE(DebugHas("    Skip with Atmel BBM Largepage \tID=0xB5  FileName=bbm/BBMgr_Skip_Atmel_Largepage.cpp"));

  reg.Add(nullptr);
  FlashProgAPIError e = ExpectRaise([&] { reg.List(); });
  EXPECT_EQ(ErrorOf(e), (RaisedError{32, 180, "BadBlockMgr", "assert failed: fpQuery!=NULL"}));
}

TEST_F(Registry, LookupsAndQueries) {
  BadBlockMgr::BBQueryFn query = Plain;
  EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(181, &query));
  const char* name = "stale";
  EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name));
  EXPECT_STREQ(name, "Skip with Atmel BBM Largepage");
  BadBlockMgr* obj = nullptr;
  EXPECT_TRUE(BadBlockMgr::BBSchemeContruct(query, &params, &obj));
  EXPECT_NE(dynamic_cast<BBMgr_Skip*>(obj), nullptr);
  BadBlockMgr::DeleteObj(obj);

  EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &query));
  EXPECT_EQ(query, nullptr);
  name = "stale";
  EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NullName, &name));
  EXPECT_EQ(name, nullptr);
  obj = nullptr;
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoCtor, &params, &obj));
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NullCtor, &params, &obj));
  EXPECT_EQ(obj, nullptr);

  void* out = &params;
  EXPECT_FALSE(BBSchemeAnswer(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &out, "n", 1, "f", nullptr));
  EXPECT_EQ(out, &params) << "an unknown query leaves the answer alone";
  uint32_t id = 0;
  EXPECT_TRUE(BBSchemeQueryId(Plain, &id));
  EXPECT_EQ(id, 204u);
}

}  // namespace bbm_registry_test

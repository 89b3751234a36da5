// Scheme registry: every scheme source file adds its query function before the module's main process starts;
// the factory builds the scheme whose number the operator chose.
//
// A scheme file registers itself with one line at file scope, from its identity record (bbm/SchemeIdentity.h):
//   BB_SCHEME_REGISTER(BBMgr_None)
//   BB_SCHEME_REGISTER_AS(kAtmelLargepage, BBMgr_Skip::Construct)   another file's class under this file's record
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeIdentity.h"

class BBSchemeRegistry {
 public:
  static constexpr int kMaxEntries = 256;
  static constexpr size_t kNameBytes = 100;

  // The module's registry; safe to use from any static initialiser.
  static BBSchemeRegistry& Global();

  int Add(BadBlockMgr::BBQueryFn query);  // the new count; -1 when full (debug line)
  int Count() const { return iNumBBQEntries; }
  BadBlockMgr::BBQueryFn Entry(int i) const { return i >= 0 && i < iNumBBQEntries ? BBQ_Ptrs[i] : nullptr; }
  // The first entry that answers this identifier; NULL when none does.
  BadBlockMgr::BBQueryFn Find(uint32_t id) const;
  BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params, const char* name) const;
  int List() const;

 private:
  BadBlockMgr::BBQueryFn BBQ_Ptrs[kMaxEntries] = {};
  int iNumBBQEntries = 0;
};

// The answers of one scheme's query function.
bool BBSchemeAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out, const char* name, uint32_t id, const char* file,
                    BadBlockMgr::BBSchemeCtor ctor);

// Typed readers of the answers (false when the query answered false).
bool BBSchemeQueryName(BadBlockMgr::BBQueryFn query, const char** name);
bool BBSchemeQueryId(BadBlockMgr::BBQueryFn query, uint32_t* id);
bool BBSchemeQueryFile(BadBlockMgr::BBQueryFn query, const char** file);
bool BBSchemeQueryCtor(BadBlockMgr::BBQueryFn query, BadBlockMgr::BBSchemeCtor* ctor);

// The registration record of one scheme file, its query function and the static initialiser that registers it.
// The build refuses a record whose source name is not the path of the file it stands in.
#define BB_SCHEME_REGISTRATION(id, display_name, source_name, construct)                              \
  static_assert(scheme_identity::SourceMatches(__FILE__, source_name),                                \
                "the registered source name must be the path of the file that registers the scheme"); \
  namespace {                                                                                         \
  const char* const _BBSchemeName = display_name;                                                     \
  const char* const _BBFileName = source_name;                                                        \
  const uint32_t _BBUniqueID = id;                                                                    \
  const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = construct;                                         \
  bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {                             \
    return BBSchemeAnswer(query, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);       \
  }                                                                                                   \
  [[maybe_unused]] int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);                            \
  }

// The registration of an identity record with a construction function (a scheme file that builds another
// file's class), and of a scheme class from its own record.
#define BB_SCHEME_REGISTER_AS(identity, construct) \
  BB_SCHEME_REGISTRATION((identity).id, (identity).name, (identity).source, construct)
#define BB_SCHEME_REGISTER(Scheme) BB_SCHEME_REGISTER_AS(Scheme::kIdentity, Scheme::Construct)

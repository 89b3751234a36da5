// Scheme registry and factory.
#include "bbm/BBRegistry.h"

#include <cinttypes>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineNullEntry = 180;
constexpr uint16_t kLineNoHost = 102;
constexpr uint16_t kLineMissingParam = 395;
constexpr uint16_t kLineUnsupported = 404;
constexpr uint16_t kLineNoName = 409;
constexpr uint16_t kLineNoCtor = 417;
constexpr size_t kListBytes = 2048;
constexpr size_t kListFlush = 1024;

const char kDefaultParamName[BBSchemeRegistry::kNameBytes] = "Bad block handling type";

[[noreturn]] void Raise(FlashProgAPI* api, uint32_t code, uint16_t line, const char* msg) {
  if (api != nullptr) api->ExceptionThrow(code, line, BadBlockMgr::kFile, msg);
  ExcErrorMsg(code, line, BadBlockMgr::kFile, msg);
}
}  // namespace

// ---- Query answers ----

bool BBSchemeAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out, const char* name, uint32_t id, const char* file,
                    BadBlockMgr::BBSchemeCtor ctor) {
  switch (query) {
    case BadBlockMgr::BB_QUERY_NAME:
      *out = const_cast<char*>(name);
      return true;
    case BadBlockMgr::BB_QUERY_ID:
      *out = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      return true;
    case BadBlockMgr::BB_QUERY_FILE:
      *out = const_cast<char*>(file);
      return true;
    case BadBlockMgr::BB_QUERY_CTOR:
      *out = reinterpret_cast<void*>(ctor);
      return true;
  }
  return false;
}

bool BBSchemeQueryName(BadBlockMgr::BBQueryFn query, const char** name) {
  void* out = nullptr;
  if (query == nullptr || !query(BadBlockMgr::BB_QUERY_NAME, &out)) return false;
  *name = static_cast<const char*>(out);
  return true;
}

bool BBSchemeQueryId(BadBlockMgr::BBQueryFn query, uint32_t* id) {
  void* out = nullptr;
  if (query == nullptr || !query(BadBlockMgr::BB_QUERY_ID, &out)) return false;
  *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out));
  return true;
}

bool BBSchemeQueryFile(BadBlockMgr::BBQueryFn query, const char** file) {
  void* out = nullptr;
  if (query == nullptr || !query(BadBlockMgr::BB_QUERY_FILE, &out)) return false;
  *file = static_cast<const char*>(out);
  return true;
}

bool BBSchemeQueryCtor(BadBlockMgr::BBQueryFn query, BadBlockMgr::BBSchemeCtor* ctor) {
  void* out = nullptr;
  if (query == nullptr || !query(BadBlockMgr::BB_QUERY_CTOR, &out)) return false;
  *ctor = reinterpret_cast<BadBlockMgr::BBSchemeCtor>(out);
  return true;
}

// ---- The registry ----

BBSchemeRegistry& BBSchemeRegistry::Global() {
  static BBSchemeRegistry registry;  // built on first use, whichever static initialiser comes first
  return registry;
}

int BBSchemeRegistry::Add(BadBlockMgr::BBQueryFn query) {
  if (iNumBBQEntries >= kMaxEntries) {
    dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
    return -1;
  }
  BBQ_Ptrs[iNumBBQEntries++] = query;
  return iNumBBQEntries;
}

BadBlockMgr::BBQueryFn BBSchemeRegistry::Find(uint32_t id) const {
  for (int i = 0; i < iNumBBQEntries; ++i) {
    uint32_t entry_id = 0;
    if (BBSchemeQueryId(BBQ_Ptrs[i], &entry_id) && entry_id == id) return BBQ_Ptrs[i];
  }
  return nullptr;
}

BadBlockMgr* BBSchemeRegistry::Construct(BadBlockMgr::BB_SCHEME_PARAMS* params, const char* name) const {
  FlashProgAPI* api = params != nullptr ? params->flashapi_p : nullptr;
  if (api == nullptr) Raise(nullptr, BadBlockMgr::kErrAssert, kLineNoHost, "assert failed: params->flashapi_p!=NULL");

  char param_name[kNameBytes];
  std::memcpy(param_name, kDefaultParamName, sizeof param_name);
  if (name != nullptr) {
    std::memset(param_name, 0, sizeof param_name);
    std::strncpy(param_name, name, sizeof param_name - 1);
  }

  uint32_t id = 0;
  if (!BadBlockMgr::ParamReadOn(api, param_name, &id)) {
    char msg[160] = "";
    BadBlockMgr::TextAppend(msg, sizeof msg, "Missing parameter: %s", param_name);
    Raise(api, BadBlockMgr::kErrParam, kLineMissingParam, msg);
  }
  BadBlockMgr::BBQueryFn query = Find(id);
  if (query == nullptr) {
    char msg[160] = "";
    BadBlockMgr::TextAppend(msg, sizeof msg, "Unsupported %s ID=0x%2" PRIX32, param_name, id);
    Raise(api, BadBlockMgr::kErrParam, kLineUnsupported, msg);
  }
  const char* display = nullptr;
  if (!BBSchemeQueryName(query, &display) || display == nullptr)
    Raise(api, BadBlockMgr::kErrParam, kLineNoName, "Error querying BadBlocking Scheme");

  char line[160] = "";
  BadBlockMgr::TextAppend(line, sizeof line, "Bad blocking scheme = %s", display);
  api->EvtLogPost(line);

  BadBlockMgr::BBSchemeCtor ctor = nullptr;
  if (!BBSchemeQueryCtor(query, &ctor) || ctor == nullptr)
    Raise(api, BadBlockMgr::kErrParam, kLineNoCtor, "Error constructing BadBlocking Scheme");
  return ctor(params);
}

int BBSchemeRegistry::List() const {
  char text[kListBytes] = "Registered Bad Blocking schemes are:\n";
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BadBlockMgr::BBQueryFn query = BBQ_Ptrs[i];
    if (query == nullptr)
      ExcErrorMsg(BadBlockMgr::kErrAssert, kLineNullEntry, BadBlockMgr::kFile, "assert failed: fpQuery!=NULL");
    const char* name = nullptr;
    const char* file = nullptr;
    uint32_t id = 0;
    BadBlockMgr::BBSchemeCtor ctor = nullptr;
    if (BBSchemeQueryName(query, &name) && BBSchemeQueryId(query, &id) && BBSchemeQueryFile(query, &file) &&
        BBSchemeQueryCtor(query, &ctor)) {
      BadBlockMgr::TextAppend(text, sizeof text, "    %-30s\tID=0x%2" PRIX32 "  FileName=%-20s\n",
                              name != nullptr ? name : "", id, file != nullptr ? file : "");
    } else {
      BadBlockMgr::TextAppend(text, sizeof text, "%s", "Error querying BadBlocking Scheme\n");
    }
    if (std::strlen(text) >= kListFlush) {
      dbgwrite(text);
      text[0] = '\0';
    }
  }
  if (text[0] != '\0') dbgwrite(text);
  return iNumBBQEntries;
}

// ---- BadBlockMgr's registry members ----

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* name) {
  return BBSchemeRegistry::Global().Construct(params, name);
}

int BadBlockMgr::AddBBScheme(BBQueryFn query) { return BBSchemeRegistry::Global().Add(query); }

int BadBlockMgr::GetAllBBSchemes() { return BBSchemeRegistry::Global().List(); }

bool BadBlockMgr::GetBBSchemeCallBack(uint32_t id, BBQueryFn* query) {
  *query = BBSchemeRegistry::Global().Find(id);
  return *query != nullptr;
}

bool BadBlockMgr::BBSchemeGetName(BBQueryFn query, const char** name) {
  *name = nullptr;
  return BBSchemeQueryName(query, name) && *name != nullptr;
}

bool BadBlockMgr::BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** obj) {
  BBSchemeCtor ctor = nullptr;
  if (!BBSchemeQueryCtor(query, &ctor)) return false;
  if (ctor == nullptr) return false;
  *obj = ctor(params);
  return true;
}

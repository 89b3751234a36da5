// A scheme's identity, said once: registry number, display name, source path and the class name its destructor
// trace carries. Everything else a scheme file would repeat follows from it:
//
//   the raise file          the source's file name without folder and extension ("bbm/skip/BBMgr_Skip_RGB.cpp"
//                           raises as "BBMgr_Skip_RGB")
//   SchemeOf<Self, Base>    the constructor's 14 values passed on unchanged, the destructor's "<class>: dtor\n"
//                           line, the static Construct, and the identity every raise of the scheme carries
//   BB_SCHEME_REGISTER(C)   the registration record of C::kIdentity with C::Construct; the build refuses a record
//                           whose source path is not the file it stands in
//
//   class BBMgr_Thales_Nav_Skip : public SchemeOf<BBMgr_Thales_Nav_Skip, SkipFamily> {
//    public:
//     static constexpr SchemeIdentity kIdentity{23, "Thales Navigation Skip", "bbm/skip/BBMgr_Thales_Nav_Skip.cpp"};
//     using SchemeOf::SchemeOf;
//   };
//   BB_SCHEME_REGISTER(BBMgr_Thales_Nav_Skip)
#pragma once
#include <cstddef>
#include <cstdint>

struct SchemeIdentity {
  static constexpr size_t kFileBytes = 64;
  // class_name of a scheme whose destructor writes no line of its own (it only renumbers or adds to another).
  static constexpr const char* kNoTrace = "";

  uint32_t id;
  const char* name;        // display name, as registered
  const char* source;      // source path as the build names it: folder below the tree, file name and extension
  const char* class_name;  // the class the destructor trace names
  char file[kFileBytes];   // the raise file: the source's file name without its extension

  // class_name nullptr: the class carries the file's name.
  constexpr SchemeIdentity(uint32_t scheme_id, const char* display, const char* path, const char* cls = nullptr)
      : id(scheme_id), name(display), source(path), class_name(nullptr), file{} {
    size_t base = 0, end = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
      if (path[i] == '/') base = i + 1;
      if (path[i] == '.') end = i;
    }
    if (end < base) end = base;
    for (size_t i = base; i < end && i - base + 1 < kFileBytes; ++i) file[i - base] = path[i];
    class_name = cls != nullptr ? cls : file;
  }
  SchemeIdentity(const SchemeIdentity&) = delete;
  SchemeIdentity& operator=(const SchemeIdentity&) = delete;
};

namespace scheme_identity {
// True when the compiler's name of this file (`compiled`, absolute or relative) ends in `source` at a folder
// boundary: "…/bbm/skip/BBMgr_Skip_RGB.cpp" stands for "bbm/skip/BBMgr_Skip_RGB.cpp".
constexpr bool SourceMatches(const char* compiled, const char* source) {
  size_t n = 0, m = 0;
  while (compiled[n] != '\0') ++n;
  while (source[m] != '\0') ++m;
  if (m == 0 || m > n) return false;
  for (size_t i = 0; i < m; ++i)
    if (compiled[n - m + i] != source[i]) return false;
  return n == m || compiled[n - m - 1] == '/';
}
}  // namespace scheme_identity

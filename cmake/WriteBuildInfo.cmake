# cmake -P script: writes the module's build identification header.
file(STRINGS "${LIST}" FILES)
set(all "")
foreach(f IN LISTS FILES)
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  file(SHA256 "${f}" h)
  string(APPEND all "${rel}:${h}\n")
endforeach()
string(SHA256 digest "${all}")
string(SUBSTRING "${digest}" 0 44 sig)
string(TOUPPER "${sig}" sig)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
string(TIMESTAMP month "%m" UTC)
math(EXPR mi "${month} - 1")
list(GET months ${mi} mon)
string(TIMESTAMP rest "%d %Y %H:%M:%S" UTC)
file(WRITE "${OUT}" "#pragma once
#define LM_BUILD_COMPILER \"${COMPILER}\"
#define LM_BUILD_DATE \"${mon} ${rest}\"
#define LM_BUILD_SIGNATURE \"${sig}\"
")

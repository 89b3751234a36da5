# cmake -P script: the module include check on two small trees, one clean and one with every way of reaching sim/.
#   CHECKER  cmake/CheckModuleIncludes.cmake
#   WORK     a scratch folder (emptied)
foreach(var CHECKER WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")

function(write_tree root)
  file(WRITE "${root}/sim/hw/Chip.h" "#pragma once\n")
  file(WRITE "${root}/include/Api.h" "#pragma once\n#include <cstdint>\n")
  file(WRITE "${root}/nand/Bus.h" "#pragma once\n#include \"Api.h\"\n#include \"nand/Local.h\"\n")
  file(WRITE "${root}/nand/Local.h" "#pragma once\n")
  file(WRITE "${root}/gen/info.h" "#pragma once\n")
  file(WRITE "${root}/bbm/Base.cpp" "#include \"nand/Bus.h\"\n#include \"info.h\"\n#include <vector>\n")
endfunction()

function(run_check root out_rc out_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DMODULE_DIRS=include,nand,bbm
            -DINCLUDE_DIRS=${root},${root}/include,${root}/gen -DALLOWED_DIRS=${root}/gen -P ${CHECKER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

set(failures 0)
macro(fail what)
  message("FAILED: ${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

# A clean tree passes.
write_tree("${WORK}/clean")
run_check("${WORK}/clean" rc text)
message("clean tree:\n${text}")
if(NOT rc EQUAL 0)
  fail("a clean tree passes")
endif()

# Each way of reaching sim/ is named: by its path from the root, relative to the file, with angle brackets from an
# include folder, from a header, from a folder no build file names, and an include that names no file.
set(bad "${WORK}/bad")
write_tree("${bad}")
file(WRITE "${bad}/bbm/newfamily/Scheme.cpp" "#include \"bbm/Base.h\"\n  #  include \"sim/hw/Chip.h\"\n")
file(WRITE "${bad}/bbm/Base.h" "#pragma once\n")
file(WRITE "${bad}/nand/Relative.cpp" "#include \"../sim/hw/Chip.h\"\n")
file(WRITE "${bad}/include/Angle.h" "#pragma once\n#include <sim/hw/Chip.h>\n")
file(WRITE "${bad}/include/Macro.h" "#pragma once\n#define CHIP \"sim/hw/Chip.h\"\n#include CHIP\n")
run_check("${bad}" rc text)
message("tree with includes from sim/:\n${text}")
if(rc EQUAL 0)
  fail("a tree with includes from sim/ fails")
endif()
foreach(f "bbm/newfamily/Scheme.cpp: includes sim/hw/Chip.h" "nand/Relative.cpp: includes sim/hw/Chip.h"
          "include/Angle.h: includes sim/hw/Chip.h" "include/Macro.h: an #include that names no file")
  string(FIND "${text}" "${f}" at)
  if(at EQUAL -1)
    fail("names ${f}")
  endif()
endforeach()
string(FIND "${text}" "4 include(s) of the module" at)
if(at EQUAL -1)
  fail("counts exactly the four bad includes")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} expectation(s) failed")
endif()

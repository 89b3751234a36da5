# Generates the identification header of the load module at build time:
# the toolchain text, the build date and a signature hashed from the module's sources.
set(LM_SIGNATURE_HEADER ${CMAKE_BINARY_DIR}/generated/lm_build_info.h)
# The signed files are every file of the module's folders (LM_MODULE_FILES, gathered by the caller).
set(LM_SIGNED_FILES ${LM_MODULE_FILES})
list(SORT LM_SIGNED_FILES)
set(LM_SIGNED_LIST_FILE ${CMAKE_BINARY_DIR}/generated/lm_signed_files.txt)
string(REPLACE ";" "\n" LM_SIGNED_LINES "${LM_SIGNED_FILES}")
file(CONFIGURE OUTPUT ${LM_SIGNED_LIST_FILE} CONTENT "${LM_SIGNED_LINES}\n")
add_custom_command(
  OUTPUT ${LM_SIGNATURE_HEADER}
  COMMAND ${CMAKE_COMMAND} -DOUT=${LM_SIGNATURE_HEADER} -DLIST=${LM_SIGNED_LIST_FILE}
          -DROOT=${CMAKE_SOURCE_DIR} "-DCOMPILER=GCC ${CMAKE_CXX_COMPILER_VERSION}"
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  DEPENDS ${LM_SIGNED_FILES} ${LM_SIGNED_LIST_FILE} ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  COMMENT "Signing the load module sources"
  VERBATIM)
add_custom_target(lm_build_info DEPENDS ${LM_SIGNATURE_HEADER})

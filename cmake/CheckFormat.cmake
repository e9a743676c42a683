# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a tracked C++ source differs from what clang-format makes of it.
execute_process(COMMAND git ls-files -- "*.cpp" "*.h" WORKING_DIRECTORY ${ROOT}
  OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(STATUS "not a git checkout; nothing to check")
  return()
endif()
string(REPLACE "\n" ";" files "${files}")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} WORKING_DIRECTORY ${ROOT}
  RESULT_VARIABLE result ERROR_VARIABLE problems)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Run clang-format -i on these:\n${problems}")
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# Project-wide build helpers. Every module keeps its own CMakeLists.txt; these
# functions give them one set of flags and one way to declare libraries and tests.

set(QUILLPOST_WARNINGS -Wall -Wextra -Werror)
set(QUILLPOST_SANITIZER "address" CACHE STRING
  "With QUILLPOST_SANITIZE: address (ASan and UBSan) or thread (ThreadSanitizer)")
if(QUILLPOST_SANITIZER STREQUAL "thread")
  set(QUILLPOST_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
else()
  # Without vptr: that check reads the object through a pipe, so in a process out
  # of descriptors (as the descriptor tests make the host) it reports any error
  # category as having none. ASan still catches a call on a freed object.
  set(QUILLPOST_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

# Adds each listed directory that has a CMakeLists.txt, so modules can land one by one.
function(quillpost_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Applies the project's warning and sanitizer flags to a target of our own code.
function(quillpost_target_flags target)
  target_compile_options(${target} PRIVATE ${QUILLPOST_WARNINGS})
  if(QUILLPOST_SANITIZE)
    target_compile_options(${target} PRIVATE ${QUILLPOST_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${QUILLPOST_SANITIZER_FLAGS})
  endif()
endfunction()

# Gives a library an include directory that holds its own headers only, under the
# path they are included by: the folder relative to the source root without a
# leading "src/" ("platform/hostcli/CallBack.h", "host/Storage.h"). Whoever links the
# library sees them, and nothing else of the tree, so a layering mistake fails to
# build. The headers are those listed in the sources; a library that offers none is
# declared NO_HEADERS.
function(quillpost_stage_headers target sources)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" prefix "${folder}")
  set(headers)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.h$")
      list(APPEND headers ${source})
    endif()
  endforeach()
  if(NOT headers)
    message(FATAL_ERROR "${target} lists no header: list the ones it offers among its "
                        "SOURCES, or declare it NO_HEADERS")
  endif()
  set(stage ${PROJECT_BINARY_DIR}/module-headers/${target})
  file(REMOVE_RECURSE ${stage})
  foreach(header IN LISTS headers)
    get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH inside ${CMAKE_CURRENT_SOURCE_DIR} ${path})
    get_filename_component(parent ${stage}/${prefix}/${inside} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${path} ${stage}/${prefix}/${inside} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${stage})
  target_include_directories(${target} PUBLIC ${stage})
endfunction()

# quillpost_library(NAME [QT] [NO_HEADERS] SOURCES ... [DEPS ...])
# A static library of the sources in the calling directory; QT turns on
# AUTOMOC/AUTOUIC/AUTORCC. Its headers are staged for those that link it (above);
# NO_HEADERS: it offers none.
function(quillpost_library name)
  cmake_parse_arguments(ARG "QT;NO_HEADERS" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_NO_HEADERS)
    quillpost_stage_headers(${name} "${ARG_SOURCES}")
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  endif()
  quillpost_target_flags(${name})
endfunction()

# quillpost_executable(NAME [QT] SOURCES ... [DEPS ...])
function(quillpost_executable name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  endif()
  quillpost_target_flags(${name})
endfunction()

# quillpost_test(NAME [QT] SOURCES ... [DEPS ...])
# A GoogleTest executable; each test case becomes one ctest test, run in its own
# process, and NAME.AllCasesInOneProcess runs them all in one (label "whole"). Qt tests link quillpost_qt_test_main (a QApplication, offscreen, and fresh
# XDG directories per process); plain C++ tests link GTest::gtest_main themselves.
function(quillpost_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  quillpost_executable(${name} SOURCES ${ARG_SOURCES}
    DEPS ${ARG_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  endif()
  target_compile_definitions(${name} PRIVATE
    QUILLPOST_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    QUILLPOST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(environment "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
  # The same cases in one process, so no case depends on another's leftovers.
  add_test(NAME ${name}.AllCasesInOneProcess COMMAND ${name})
  set_tests_properties(${name}.AllCasesInOneProcess PROPERTIES
    ENVIRONMENT "${environment}" TIMEOUT 900 LABELS whole)
endfunction()

# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the gzipped man page OUTPUT of the built BINARY with help2man, from the
# program's own --help and the hand-written sections of INCLUDE. With
# SUBCOMMANDS=ON, every command listed under "Commands:" in --help, and every
# command of a group listed there (user, class, key, article), adds its own --help
# as a subsection of COMMANDS, so new commands reach the page by themselves.
#   cmake -DHELP2MAN=... -DBINARY=... -DNAME=... -DVERSION=... -DINCLUDE=...
#         -DOUTPUT=....1.gz [-DSUBCOMMANDS=ON] -P ManPage.cmake

get_filename_component(program ${BINARY} NAME)
set(include_file ${OUTPUT}.h2m)
file(READ ${INCLUDE} sections)

# roff: a backslash is \e, and a line must not start with a control character.
function(to_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(SUBCOMMANDS)
  execute_process(COMMAND ${BINARY} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BINARY} --help failed")
  endif()
  string(REGEX REPLACE ".*\nCommands:\n" "" commands "${overview}")
  string(REGEX REPLACE "\n\n.*" "" commands "${commands}")
  string(REPLACE "\n" ";" lines "${commands}")
  # Each command's first word; a group's (user, class, article ...) own --help
  # lists its commands, "  PROGRAM GROUP COMMAND ..." a line.
  set(names)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^  ([a-z]+)( |$)")
      continue()
    endif()
    set(word ${CMAKE_MATCH_1})
    execute_process(COMMAND ${BINARY} ${word} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${BINARY} ${word} --help failed")
    endif()
    if(help MATCHES "^Usage: ${program} ${word} COMMAND")
      string(REGEX MATCHALL "\n  ${program} ${word} [a-z]+" group "${help}")
      foreach(entry IN LISTS group)
        string(REGEX REPLACE "^\n  ${program} " "" entry "${entry}")
        list(APPEND names "${entry}")
      endforeach()
    else()
      list(APPEND names ${word})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(details "[=COMMANDS]\n")
  foreach(name IN LISTS names)
    string(REPLACE " " ";" words "${name}")
    execute_process(COMMAND ${BINARY} ${words} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${BINARY} ${name} --help failed")
    endif()
    # The usage runs to the first blank line, its continuation lines indented.
    string(REGEX REPLACE "^Usage: ${program} ([^\n]*(\n[ \t]+[^\n]*)*)\n\n" "" text "${help}")
    string(REGEX REPLACE "\n[ \t]+" " " usage "${CMAKE_MATCH_1}")
    string(STRIP "${text}" text)
    to_roff("${usage}" usage)
    to_roff("${text}" text)
    string(REPLACE "\"" "\\(dq" usage "${usage}")
    string(APPEND details ".TP\n.B \"${usage}\"\n${text}\n")
  endforeach()
  string(REGEX MATCH "\n\n[^\n]*--help[^\n]*\n?$" closing "${overview}")
  string(STRIP "${closing}" closing)
  to_roff("${closing}" closing)
  string(APPEND details ".PP\n${closing}\n")
  string(APPEND sections "\n${details}")
endif()

file(WRITE ${include_file} "${sections}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} --version-string=${VERSION}
          --include=${include_file} --output=${OUTPUT}.tmp ${BINARY}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${BINARY}")
endif()
# The page's date comes from the build's SOURCE_DATE_EPOCH when set, so a rebuild
# yields the same bytes; gzip -n keeps names and times out of the archive.
execute_process(COMMAND gzip -9n -c ${OUTPUT}.tmp OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUTPUT}")
endif()
file(REMOVE ${OUTPUT}.tmp)

# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS). The
# debug-symbols packages (.ddeb) of CMake 3.25 list their files in md5sums by the
# absolute paths they had in the build and carry no /usr/share/doc. Each is made
# again from its own contents: md5sums of its files, the debug files readable and
# not executable, and /usr/share/doc/NAME-dbgsym a link to the documentation of
# the package it belongs to (which it depends on, at the same version), as
# Debian's own -dbgsym packages are.

# CPACK_PACKAGE_FILES: the packages just made, before CPack copies them out.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(tree "${ddeb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${ddeb}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${ddeb}")
  endif()
  execute_process(COMMAND dpkg-deb --field "${ddeb}" Package OUTPUT_VARIABLE name
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "-dbgsym$" "" owner "${name}")

  file(GLOB_RECURSE debug_files RELATIVE "${tree}" "${tree}/usr/*")
  set(sums "")
  foreach(path IN LISTS debug_files)
    file(CHMOD "${tree}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${tree}/${path}" sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
  file(CHMOD "${tree}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${owner}" "${tree}/usr/share/doc/${name}" SYMBOLIC)

  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${ddeb}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot build ${ddeb}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()

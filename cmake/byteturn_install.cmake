# What `cmake --install` puts in place, and the packages CPack makes of it:
# a Debian package from a Linux build, a zip from the Windows build.
include(GNUInstallDirs)

set(BYTETURN_MAINTAINER_MAIL "byteturn@example.org" CACHE STRING
    "Mail address of the package's maintainer")
option(BYTETURN_PACKAGE_WINDOWS "Also build the Windows zip (cross-compiled) with this build" OFF)

# The licence as LICENSE has it: its copyright line, and its terms from
# "Permission" on, for the Debian copyright file and the zip's README.txt.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE BYTETURN_LICENSE_TEXT)
string(STRIP "${BYTETURN_LICENSE_TEXT}" BYTETURN_LICENSE_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${BYTETURN_LICENSE_TEXT}")
set(BYTETURN_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${BYTETURN_LICENSE_TEXT}" "Permission is hereby granted" terms_start)
if(NOT copyright_line OR terms_start LESS 0)
  message(FATAL_ERROR "LICENSE: no copyright line or no terms")
endif()
string(SUBSTRING "${BYTETURN_LICENSE_TEXT}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)

# Installed directories get the usual modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # Notepad reads a file without a byte-order mark in the system's code page
  # (Shift_JIS on a Japanese Windows); with the mark it reads UTF-8.
  string(ASCII 239 187 191 utf8_bom)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt readme)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt)
  string(CONFIGURE "${readme}" readme @ONLY)
  string(REPLACE "\n" "\r\n" readme "${utf8_bom}${readme}")
  set(readme_file ${PROJECT_BINARY_DIR}/packaging/README.txt)
  set(written "")
  if(EXISTS ${readme_file})
    file(READ ${readme_file} written)
  endif()
  if(NOT written STREQUAL readme)
    file(WRITE ${readme_file} "${readme}")
  endif()
  install(TARGETS byteturn RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
else()
  # The manual page bears the date of the release: that of the changelog's
  # newest entry.
  file(STRINGS packaging/debian/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX MATCH ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " date "${trailer}")
  string(FIND "JanFebMarAprMayJunJulAugSepOctNovDec" "${CMAKE_MATCH_2}" at)
  if(NOT date OR at LESS 0)
    message(FATAL_ERROR "packaging/debian/changelog: no date in '${trailer}'")
  endif()
  math(EXPR month "${at} / 3 + 1")
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  string(LENGTH "${day}" digits)
  if(digits EQUAL 1)
    set(day 0${day})
  endif()
  if(month LESS 10)
    set(month 0${month})
  endif()
  set(BYTETURN_RELEASE_DATE ${year}-${month}-${day})
  configure_file(doc/byteturn.1.in ${PROJECT_BINARY_DIR}/doc/byteturn.1 @ONLY)
  install(TARGETS byteturn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/doc/byteturn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT manual)

  # The Debian package keeps its manual page and changelog compressed (gzip
  # -n: no name or time inside, so the same sources give the same package)
  # and carries the copyright file; a plain install leaves these out.
  configure_file(packaging/debian/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  # The copyright file in the machine-readable form: a blank line of the
  # terms becomes " .", every line is indented by one space.
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " BYTETURN_LICENSE_TERMS " ${terms}")
  configure_file(packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
  set(compressed ${PROJECT_BINARY_DIR}/doc/byteturn.1.gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/doc/byteturn.1 ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/doc/byteturn.1 ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(byteturn_debian_files ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/doc/byteturn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          ${PROJECT_BINARY_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME byteturn)
set(CPACK_PACKAGE_VENDOR "the byteturn developers")
set(CPACK_PACKAGE_CONTACT "the byteturn developers <${BYTETURN_MAINTAINER_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite one file in place, byte by byte")
set(CPACK_PACKAGE_DESCRIPTION
    "byteturn applies the bitwise complement, or the addition of a signed value
modulo 256, to every byte of one file chosen in a file dialog, and writes the
result back over the same file. It asks its questions at the console in
Japanese; the manual page translates every text.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "byteturn-${PROJECT_VERSION}-win32")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BYTETURN_HOME_PAGE}")
  # One package of the program and its Debian files, without the plain manual page.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program debian)
endif()
include(CPack)

# The Windows zip made beside the Debian package, by a cross build of its own.
# As an external project its build step joins this build's jobs: make passes
# its job server on, and it waits for the Linux targets, so under Ninja the
# two builds never run side by side.
if(BYTETURN_PACKAGE_WINDOWS AND NOT WIN32)
  include(ExternalProject)
  set(windows_dir ${PROJECT_BINARY_DIR}/windows)
  ExternalProject_Add(windows_zip
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_dir}
    PREFIX ${PROJECT_BINARY_DIR}/windows-steps
    DOWNLOAD_COMMAND ""
    UPDATE_COMMAND ""
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake
               -DCMAKE_BUILD_TYPE=Release -DBYTETURN_CONSOLE_CHARSET=CP932
               -DBYTETURN_HOME_PAGE=${BYTETURN_HOME_PAGE}
               -DBYTETURN_DISTRIBUTION_PAGE=${BYTETURN_DISTRIBUTION_PAGE}
               -DBYTETURN_CONTACT_MAIL=${BYTETURN_CONTACT_MAIL}
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} --config ${windows_dir}/CPackConfig.cmake
                    -B ${PROJECT_BINARY_DIR}
    # The sources are this project's own: build and pack again every time.
    BUILD_ALWAYS ON
    DEPENDS byteturn byteturn_debian_files)
endif()

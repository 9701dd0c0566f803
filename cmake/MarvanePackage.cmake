# SPDX-License-Identifier: MIT
# The installed tree and the Debian package made from it.
#
#   <prefix>/lib/Marvane.app/...     the bundle, as built
#   <prefix>/bin/marvane             a relative symlink into the bundle: the
#                                    bundle finds itself from the resolved
#                                    /proc/self/exe, so a link is enough
#   <prefix>/share/...               desktop entry, icons, AppStream data,
#                                    manual page, bash completion and the
#                                    scripting interface (resources/)
#
# `make package` (cpack in build/) installs this under /usr into a staging
# folder and packs it as marvane_<version>_<arch>.deb.
include(GNUInstallDirs)

install(DIRECTORY ${MARVANE_BUNDLE_DIR} DESTINATION lib USE_SOURCE_PERMISSIONS)
# The bundle is installed as a folder, so `--strip` (and cpack, which asks
# for it) would pass over its programs: every ELF file in it is stripped
# here, the tools in its resources too, as dh_strip would. A shared library
# is mapped, never run: it is not left executable.
install(CODE "
  set(bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/Marvane.app\")
  file(GLOB_RECURSE files LIST_DIRECTORIES false \"\${bundle}/*\")
  foreach(f \${files})
    if(IS_SYMLINK \"\${f}\")
      continue()
    endif()
    file(READ \"\${f}\" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL \"7f454c46\")
      continue()
    endif()
    if(f MATCHES \"\\\\.so(\\\\.[0-9]+)*$\")
      file(CHMOD \"\${f}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      set(how --strip-unneeded)
    else()
      set(how --strip-all)
    endif()
    if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" \${how}
        --remove-section=.comment --remove-section=.note \"\${f}\" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"cannot strip \${f}\")
      endif()
    endif()
  endforeach()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink
    ../lib/Marvane.app/Contents/bin/Marvane
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/marvane\")
")

# The licence and the changelog, where Debian keeps them: changelog.gz, as
# the package is its own upstream (a native version, with no Debian
# revision). The changelog's top entry takes the version, the release date
# and the maintainer from the top CMakeLists.txt; each release adds its
# notes there.
set(MARVANE_DOC_DIR ${CMAKE_BINARY_DIR}/share/doc/marvane)
execute_process(COMMAND env LC_ALL=C date -u -R -d "${MARVANE_RELEASE_DATE} 12:00:00 UTC"
  OUTPUT_VARIABLE MARVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${MARVANE_DOC_DIR}/changelog
  @ONLY)
# Compressed as Debian wants it: gzip -9, without name or time stamp, so the
# same sources make the same package.
set(changelog_gz ${MARVANE_DOC_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${MARVANE_DOC_DIR}/changelog ${changelog_gz}
  DEPENDS ${MARVANE_DOC_DIR}/changelog VERBATIM)
add_custom_target(marvane_doc ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/marvane)
# Only for what lintian misreads in the bundle's layout, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME marvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brindlemoor")
set(CPACK_PACKAGE_CONTACT "${MARVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "freeze, resume or kill the applications you launched")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Marvane lists the applications you have launched, with their processor share\n"
  "and memory, and freezes (SIGSTOP), resumes (SIGCONT) or kills them. It rests\n"
  "in a screen corner and in the panel's tray. A watchdog resumes everything it\n"
  "froze when Marvane ends.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MARVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MARVANE_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies, from the libraries the programs link
# (dpkg-shlibdeps); the framework is the bundle's own and needs no package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ORB_FRAMEWORK_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its SVG icon and image plugins at run time, where dpkg-shlibdeps
# cannot see them: the package that holds them here is named outright
# (libqt6svg6 on Debian 12, qt6-svg-plugins on Debian 13).
set(svg_plugin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/iconengines/libqsvgicon.so")
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY AND EXISTS "${svg_plugin}")
  execute_process(COMMAND ${DPKG_QUERY} -S "${svg_plugin}"
    OUTPUT_VARIABLE svg_owner ERROR_QUIET RESULT_VARIABLE svg_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(svg_rc EQUAL 0)
    string(REGEX REPLACE "[:,].*" "" svg_owner "${svg_owner}")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${svg_owner}")
  endif()
endif()
include(CPack)

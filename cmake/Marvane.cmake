# SPDX-License-Identifier: MIT
# Compiler warnings for every target of the tree. They cost little to keep
# at zero, so the CI build (`make test`) turns them into errors; a local
# build only shows them.
option(MARVANE_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(
  -Wall -Wextra -Wno-unused-parameter -Wshadow -Wconversion -Wundef -Wformat=2
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
if(MARVANE_WERROR)
  add_compile_options(-Werror)
endif()

# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for every build: the programs `make run` starts are the
# ones the package ships. Fortify checks need the optimiser, so a Debug
# build goes without them, and a value already given (CPPFLAGS, -D) wins.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE" AND NOT CMAKE_C_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "MARVANE_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(-Wl,-z,relro -Wl,-z,now)

# Precompiled headers. Parsing Qt's and GoogleTest's headers is about half
# of each compile here, so every library that includes them gets the ones
# its files use most, compiled once; the test and benchmark programs share
# the PCH of the support library they link. Off, each file parses its own
# includes, which also shows a header that does not include what it uses.
option(MARVANE_PCH "Precompile the Qt and GoogleTest headers most files include" ON)
set(MARVANE_PCH_STD <algorithm> <functional> <memory> <optional> <string> <utility> <vector>)
set(MARVANE_PCH_QT_CORE ${MARVANE_PCH_STD}
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer>
  <QSet> <QString> <QStringList> <QTimer> <QVariant> <QVariantMap>)
set(MARVANE_PCH_QT_GUI ${MARVANE_PCH_QT_CORE} <QGuiApplication> <QImage>)
set(MARVANE_PCH_QT_WIDGETS ${MARVANE_PCH_QT_GUI}
  <QApplication> <QEvent> <QIcon> <QLabel> <QPainter> <QPixmap> <QPushButton> <QScreen>
  <QWidget>)
set(MARVANE_PCH_TESTS ${MARVANE_PCH_QT_WIDGETS}
  <QElapsedTimer> <QProcess> <QRegularExpression> <QStandardPaths> <QTemporaryDir> <QTest>
  <QThread> <gtest/gtest.h>)
# The platform tests' support has no Qt in its headers: GoogleTest only.
set(MARVANE_PCH_PLATFORM_TESTS ${MARVANE_PCH_STD} <gtest/gtest.h>)

# marvane_precompile(target LIST): the headers of MARVANE_PCH_<LIST>.
function(marvane_precompile target list)
  if(MARVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${MARVANE_PCH_${list}})
  endif()
endfunction()

# marvane_precompile_reuse(target owner): the PCH of owner, a library
# with the same header list, compile flags and definitions. A PCH compile
# takes about 20 s, most of it writing the 160 MB file, so libraries share
# one where their flags agree. GCC refuses a PCH made with a definition
# the file lacks, an error here (-Winvalid-pch): OrbFramework is built
# without CMake's OrbFramework_EXPORTS, so that marvane_ui shares its PCH.
function(marvane_precompile_reuse target owner)
  if(MARVANE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# marvane_precompile_like(target owner): the PCH of owner, whose compile
# flags the target shares.
function(marvane_precompile_like target owner)
  if(MARVANE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    # A test's classes are moc'd into its own .cpp, so this file is empty:
    # loading the PCH would cost more than compiling it.
    set_source_files_properties(
      ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# The test and benchmark programs, about a hundred, are linked with lld
# where it is there (about a seventh of ld.bfd's time each) and carry line
# tables only (-g1): a failing test still shows file and line in its
# backtrace. The shipped programs keep the default linker and full debug
# information.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MARVANE_HAS_LLD)
function(marvane_test_programs_flags)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
  if(MARVANE_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endfunction()

# The tests and what supports them (not the helper programs they start, not
# the benchmarks, which measure) are built for debugging: -Og compiles a
# test file in about two thirds of -O2's time, keeps the warnings that need
# the optimiser, and steps through as written. -O0 is no faster: rebuilt
# with it, the test objects and their links took 16 % more processor time
# (843 s against 728 s, ninja -j8 on eight processors).
function(marvane_for_debugging target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
endfunction()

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

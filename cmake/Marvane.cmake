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

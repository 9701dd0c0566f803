# SPDX-License-Identifier: MIT
# Each layer is one static library built from the sources of its folder, so
# that the programs and the tests link the very same objects.
function(marvane_static_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    if(ARG_RECURSE)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui)
    else()
      file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui)
    endif()
    list(APPEND sources ${found})
  endforeach()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT sources)
    # A layer with nothing in it yet still gives a target to link against.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// SPDX-License-Identifier: MIT\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ARG_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# The foundation and workspace layers hold process-wide singletons (the
# defaults store, the notification centres, the shared workspace). Inside
# Marvane they must exist once, so they live in OrbFramework and everything
# else in the process reaches them through it; a stand-alone tool links the
# static archives instead. Libraries therefore depend only on the headers.
function(marvane_link_platform_runtime target)
  if(TARGET OrbFramework)
    target_link_libraries(${target} PRIVATE OrbFramework)
  endif()
endfunction()

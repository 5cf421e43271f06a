# Refuses an include that runs up the layers: a file of layer L (src/L/, and tests/L/, bench/L/
# and fuzz/L/ beside it) may include "<K>/..." only for a layer K at or below L, and tools/,
# which links none of the layers, includes none. The native file calls
# ("platform/native_file.h") are the platform layer's own: only src/platform/ includes them.
#
#   cmake -DVAKR_ROOT=<source folder> -DVAKR_LAYERS=base,platform,... -P check_layers.cmake
#
# VAKR_LAYERS is the layer order of the root CMakeLists.txt, lowest first. Every fault is
# printed as "<file>:<line>: ..."; any fault fails the check.
cmake_minimum_required(VERSION 3.25)
if(NOT VAKR_ROOT OR NOT VAKR_LAYERS)
  message(FATAL_ERROR "usage: cmake -DVAKR_ROOT=<dir> -DVAKR_LAYERS=<a,b,...> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
string(REPLACE "," ";" layers "${VAKR_LAYERS}")

# The rank of a folder's own layer: its place in the order, or -1 for tools/.
function(own_rank out relative)
  set(${out} "" PARENT_SCOPE)
  if(relative MATCHES "^tools/")
    set(${out} -1 PARENT_SCOPE)
  elseif(relative MATCHES "^(src|tests|bench|fuzz)/([^/]+)/")
    list(FIND layers "${CMAKE_MATCH_2}" rank)
    if(rank GREATER_EQUAL 0)
      set(${out} ${rank} PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(faults 0)
set(checked 0)
file(GLOB_RECURSE sources RELATIVE ${VAKR_ROOT}
  ${VAKR_ROOT}/src/*.h ${VAKR_ROOT}/src/*.cpp
  ${VAKR_ROOT}/tests/*.h ${VAKR_ROOT}/tests/*.cpp ${VAKR_ROOT}/tests/*.c
  ${VAKR_ROOT}/bench/*.h ${VAKR_ROOT}/bench/*.cpp
  ${VAKR_ROOT}/fuzz/*.h ${VAKR_ROOT}/fuzz/*.cpp
  ${VAKR_ROOT}/tools/*.h ${VAKR_ROOT}/tools/*.cpp)
foreach(relative IN LISTS sources)
  own_rank(rank ${relative})
  if(rank STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${VAKR_ROOT}/${relative} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([^\"/]+)/[^\"]*)\"")
      continue()
    endif()
    set(included ${CMAKE_MATCH_1})
    list(FIND layers "${CMAKE_MATCH_2}" included_rank)
    if(included_rank GREATER rank)
      if(rank EQUAL -1)
        set(own "tools/, which links no layer")
      else()
        list(GET layers ${rank} own)
        set(own "layer ${own}")
      endif()
      message("${relative}:${number}: includes \"${included}\" of layer ${CMAKE_MATCH_2}, above ${own}")
      math(EXPR faults "${faults} + 1")
    elseif(included STREQUAL "platform/native_file.h" AND NOT relative MATCHES "^src/platform/")
      message("${relative}:${number}: includes \"${included}\", which only src/platform/ may use")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source file of a layer found under ${VAKR_ROOT}")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) run up the layers (${VAKR_LAYERS}, lowest first)")
endif()
message("${checked} files keep to the layers (${VAKR_LAYERS}, lowest first)")

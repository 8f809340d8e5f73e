# One library a folder, each linking only the libraries of the floors below it. Every library
# also gets a layer check: a program that links the whole of it (every object, used or not) with
# the floors below it and nothing else, so that code reaching a floor above its own fails the
# build with an undefined reference.
function(qb_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;FLOORS" ${ARGN})
  add_library(${name} STATIC ${LAYER_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${LAYER_FLOORS})
  # The whole archive goes first on the line; the library itself then brings its floors.
  add_executable(${name}_layer ${CMAKE_SOURCE_DIR}/cmake/layer_check.cpp)
  target_link_libraries(${name}_layer PRIVATE ${name})
  target_link_options(${name}_layer PRIVATE -Wl,--whole-archive $<TARGET_FILE:${name}> -Wl,--no-whole-archive)
endfunction()

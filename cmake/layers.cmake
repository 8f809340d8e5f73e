# One library a folder, each linking only the libraries of the floors below it. Every library
# also gets two layer checks. A program links the whole of it (every object, used or not) with
# the floors below it and nothing else, so that code reaching a floor above its own fails the
# build with an undefined reference. And before the library is built, its folder's includes are
# read (cmake/layer_includes.cmake), so that an include of a floor above fails the build even
# where nothing of it is called.
function(qb_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;FLOORS" ${ARGN})
  add_library(${name} STATIC ${LAYER_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${LAYER_FLOORS})
  # The whole archive goes first on the line; the library itself then brings its floors.
  add_executable(${name}_layer ${CMAKE_SOURCE_DIR}/cmake/layer_check.cpp)
  target_link_libraries(${name}_layer PRIVATE ${name})
  target_link_options(${name}_layer PRIVATE -Wl,--whole-archive $<TARGET_FILE:${name}> -Wl,--no-whole-archive)
  qb_layer_includes(${name} "${LAYER_FLOORS}")
endfunction()

# The folders a layer may include from: its own and those of its floors, theirs included.
function(qb_layer_includes name floors)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(folders ${folder})
  foreach(floor ${floors})
    if(floor MATCHES "^qb_(.*)")
      list(APPEND folders ${CMAKE_MATCH_1})
    endif()
    # A floor made later (the sampler's use of the report) brings only its own folder.
    if(TARGET ${floor})
      get_target_property(below ${floor} QB_LAYER_FOLDERS)
      if(below)
        list(APPEND folders ${below})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(TARGET ${name} PROPERTY QB_LAYER_FOLDERS ${folders})
  string(REPLACE ";" "," folders_argument "${folders}")
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -DFOLDER=${folder} -DFOLDERS=${folders_argument}
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/layer_includes.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/layer_includes.cmake
    COMMENT "Checking the includes of ${folder}/")
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}_includes)
endfunction()

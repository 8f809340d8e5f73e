# Capstone, the x86 decoder of the stack unwinder: Debian's source package as
# scripts/fetch_source.sh unpacked it (never committed), built with the cross compiler as an
# x86-only static library, without its tests and its command-line tool, and linked into the
# sampler's units (sampling/CMakeLists.txt); the fuzz targets build it for the host with clang
# (fuzz/CMakeLists.txt).
set(QB_CAPSTONE_DIR ${CMAKE_CURRENT_LIST_DIR}/../third_party/capstone-4.0.2)
if(NOT EXISTS ${QB_CAPSTONE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "Capstone's source is not in ${QB_CAPSTONE_DIR}: run scripts/setup.sh")
endif()
set(CAPSTONE_ARCHITECTURE_DEFAULT OFF CACHE BOOL "" FORCE)
set(CAPSTONE_X86_SUPPORT ON CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_STATIC ON CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_SHARED OFF CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_CSTOOL OFF CACHE BOOL "" FORCE)
# Its build files were written for CMake 2.6: configuring warns of that, and of its project()
# call, once; those warnings are about its files, not ours.
add_subdirectory(${QB_CAPSTONE_DIR} ${CMAKE_BINARY_DIR}/capstone EXCLUDE_FROM_ALL)
# Our own warning flags are for our own code.
set_target_properties(capstone-static PROPERTIES COMPILE_OPTIONS "-w")

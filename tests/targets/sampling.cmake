# Sampling targets: busy programs with a DLL, threads, a repeating fault, a DLL loaded and
# unloaded, a child process and an early end.
qb_target_dll(smp_lib sampling/smp_lib.cpp)
qb_target_map(smp_lib)
qb_target_dll(smp_plug sampling/smp_plug.cpp)
qb_target_map(smp_plug)
qb_target(smp_busy sampling/smp_busy.cpp)
target_link_libraries(smp_busy PRIVATE smp_lib)
qb_target_map(smp_busy)
qb_target(smp_threads sampling/smp_threads.cpp)
qb_target_map(smp_threads)
qb_target(smp_fault sampling/smp_fault.cpp)
qb_target(smp_loader sampling/smp_loader.cpp)
add_dependencies(smp_loader smp_plug)
qb_target(smp_parent sampling/smp_parent.cpp)
qb_target(smp_quick sampling/smp_quick.cpp)
# A program that waits in blocking writes between two computations, and one of twelve threads of
# unequal work: the shares of time that late reads must keep.
qb_target(smp_phases sampling/smp_phases.cpp)
qb_target_map(smp_phases)
qb_target(smp_dozen sampling/smp_dozen.cpp)
qb_target_map(smp_dozen)

# Soundness targets: exceptions the target handles itself and one it dies of, an image too large
# for per-byte counters, two DLLs linked at one base and one DLL loaded again and again, a DLL
# loaded while the run is registering, and a 64-bit program.
qb_target(smp_handled sampling/smp_handled.cpp)
qb_target(smp_dies sampling/smp_dies.cpp)
qb_target(smp_huge sampling/smp_huge.cpp)
qb_target(smp_late sampling/smp_late.cpp)
add_dependencies(smp_late smp_plug)
foreach(twin a b)
  string(TOUPPER ${twin} letter)
  qb_target_dll(smp_twin_${twin} sampling/smp_twin.cpp)
  target_compile_definitions(smp_twin_${twin} PRIVATE SMP_TWIN_WORK=SmpTwin${letter}_Work
                             SMP_TWIN_SEED=0x${letter}${letter}${letter}1)
  # One fixed base for both, with no relocation of its own choosing.
  target_link_options(smp_twin_${twin} PRIVATE -Wl,--image-base,0x6a000000 -Wl,--disable-dynamicbase)
  qb_target_map(smp_twin_${twin})
endforeach()
qb_target(smp_twins sampling/smp_twins.cpp)
add_dependencies(smp_twins smp_twin_a smp_twin_b)
# Clang and LLD (installed by scripts/setup.sh) link a 64-bit image without a C runtime.
find_program(SMP_CLANG clang REQUIRED)
find_program(SMP_LLD ld.lld REQUIRED)
set(smp_wide64_source ${CMAKE_CURRENT_SOURCE_DIR}/sampling/smp_wide64.c)
add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/smp_wide64.exe
  COMMAND ${SMP_CLANG} --target=x86_64-w64-windows-gnu -O1 -nostdlib -fuse-ld=lld -Wl,--entry,smp_wide64_start
          ${smp_wide64_source} -o smp_wide64.exe
  DEPENDS ${smp_wide64_source}
  WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  VERBATIM)
add_custom_target(smp_wide64 DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/smp_wide64.exe)
add_dependencies(qb_targets smp_wide64)
# A DLL without a map, whose names come from its export table, and a target busy in it and in a
# system DLL's computing function.
qb_target_dll(smp_exports sampling/smp_exports.cpp sampling/smp_exports.def)
qb_target(smp_names sampling/smp_names.cpp)
target_link_libraries(smp_names PRIVATE smp_exports)

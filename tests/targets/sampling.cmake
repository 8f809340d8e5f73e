# Sampling targets: busy programs with a DLL, threads, a repeating fault, a DLL loaded and
# unloaded, a child process and an early end.
qb_target_dll(smp_lib sampling/smp_lib.cpp)
qb_target_dll(smp_plug sampling/smp_plug.cpp)
qb_target(smp_busy sampling/smp_busy.cpp)
target_link_libraries(smp_busy PRIVATE smp_lib)
qb_target(smp_threads sampling/smp_threads.cpp)
qb_target(smp_fault sampling/smp_fault.cpp)
qb_target(smp_loader sampling/smp_loader.cpp)
add_dependencies(smp_loader smp_plug)
qb_target(smp_parent sampling/smp_parent.cpp)
qb_target(smp_quick sampling/smp_quick.cpp)

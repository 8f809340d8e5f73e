# Reliability targets, which misbehave on purpose: a fault repeating in a loop, a stack overflow,
# ends in every mode and way, more threads and more modules than the profiler's tables hold,
# children that outlive their parent, a stream of debug strings, and a busy target for long runs.
set(rel_target_sources ${CMAKE_SOURCE_DIR}/tests/reliability/targets)
qb_target(rel_fault ${rel_target_sources}/rel_fault.cpp)
qb_target(rel_overflow ${rel_target_sources}/rel_overflow.cpp)
qb_target(rel_exit ${rel_target_sources}/rel_exit.cpp)
qb_target(rel_threads ${rel_target_sources}/rel_threads.cpp)
qb_target_dll(rel_tiny ${rel_target_sources}/rel_tiny.cpp)
qb_target_map(rel_tiny)
qb_target(rel_many_dlls ${rel_target_sources}/rel_many_dlls.cpp)
add_dependencies(rel_many_dlls rel_tiny)
qb_target(rel_spawner ${rel_target_sources}/rel_spawner.cpp)
qb_target(rel_chatter ${rel_target_sources}/rel_chatter.cpp)
qb_target(rel_busy ${rel_target_sources}/rel_busy.cpp)
qb_target_map(rel_busy)

# The reliability runs of misbehaving targets and the soak. Both drive the real profiler, which
# registers global hot keys, so they never run beside another whole run.
set(rel_run_sources targets/rel_run.cpp)
qb_reliability_test(rel_misbehaving targets/misbehaving_test.cpp ${rel_run_sources})
set_tests_properties(rel_misbehaving PROPERTIES RESOURCE_LOCK "${QB_DESKTOP_LOCKS}")
qb_reliability_test(rel_soak targets/soak_test.cpp ${rel_run_sources})
target_link_libraries(rel_soak PRIVATE psapi)
set_tests_properties(rel_soak PROPERTIES RESOURCE_LOCK "${QB_DESKTOP_LOCKS}")
qb_reliability_long_test(rel_soak_long rel_soak --gtest_also_run_disabled_tests --gtest_filter=Soak.DISABLED_*)
set_tests_properties(rel_soak_long PROPERTIES RESOURCE_LOCK "${QB_DESKTOP_LOCKS}")

# Results targets: a program busy in two functions of its own until its first report is written.
qb_target(res_spin results/res_spin.cpp)
qb_target_map(res_spin)
# Its work moves from one function to another between a run with "before" and one without.
qb_target(res_shift results/res_shift.cpp)
qb_target_map(res_shift)

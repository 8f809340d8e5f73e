# Results targets: a program busy in two functions of its own until its first report is written.
qb_target(res_spin results/res_spin.cpp)
qb_target_map(res_spin)

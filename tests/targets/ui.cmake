# ui targets: one that keeps busy until its test writes stop.txt beside it, so that a run lasts
# as long as its hot keys need.
qb_target(ui_busy WIN32 ui/ui_busy.cpp)

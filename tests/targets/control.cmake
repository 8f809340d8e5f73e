# control targets: a short busy target that ends by itself with exit code 7, one that tells where
# it was started (its current directory and its command line, in where.txt), and one that tells
# the arguments it was given (argv.txt).
qb_target(qb_short WIN32 control/qb_short.cpp)
qb_target(qb_where WIN32 control/qb_where.cpp)
qb_target(qb_argv control/qb_argv.cpp)

# control targets: a short busy target that ends by itself with exit code 7, one that tells where
# it was started (its current directory and its command line, in where.txt), one that tells
# the arguments it was given (argv.txt), and one whose length, debug strings and exit code its
# arguments give.
qb_target(qb_short WIN32 control/qb_short.cpp)
qb_target(qb_where WIN32 control/qb_where.cpp)
qb_target(qb_argv control/qb_argv.cpp)
qb_target(qb_code WIN32 control/qb_code.cpp)

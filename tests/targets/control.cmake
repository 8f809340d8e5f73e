# control targets: a short busy target that ends by itself with exit code 7, and one that tells
# where it was started (its current directory and its command line, in where.txt).
qb_target(qb_short WIN32 control/qb_short.cpp)
qb_target(qb_where WIN32 control/qb_where.cpp)

# The hostile inputs: map files, image headers and command lines, each a corpus generated from a
# fixed seed and run in child copies of the test program. Every test run takes a sample of each
# corpus; the long runs (--long) take the large corpora.
qb_reliability_test(rel_inputs
  inputs/rel_random.cpp inputs/rel_batch.cpp
  inputs/map_corpus.cpp inputs/map_corpus_test.cpp
  inputs/image_corpus.cpp inputs/image_corpus_test.cpp
  inputs/cmd_corpus.cpp inputs/cmd_corpus_test.cpp)
# One long run a corpus, each within its own time limit.
qb_reliability_long_test(rel_inputs_maps_long rel_inputs --long --gtest_filter=MapCorpus.*)
qb_reliability_long_test(rel_inputs_images_long rel_inputs --long --gtest_filter=ImageCorpus.*)
qb_reliability_long_test(rel_inputs_command_lines_long rel_inputs --long --gtest_filter=CmdCorpus.*)

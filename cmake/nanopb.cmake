# nanopb's encoder, with which the report program writes pprof's protocol buffers: Debian's source
# package as scripts/fetch_source.sh unpacked it (never committed), its two encoding units built
# with the cross compiler as a static library. Its generator is not needed: the report program
# writes the fields of pprof's profile.proto through the encoder's own functions.
set(QB_NANOPB_DIR ${CMAKE_SOURCE_DIR}/third_party/nanopb-0.4.7)
if(NOT EXISTS ${QB_NANOPB_DIR}/pb_encode.c)
  message(FATAL_ERROR "nanopb's source is not in ${QB_NANOPB_DIR}: run scripts/setup.sh")
endif()
add_library(qb_nanopb STATIC ${QB_NANOPB_DIR}/pb_encode.c ${QB_NANOPB_DIR}/pb_common.c)
target_include_directories(qb_nanopb SYSTEM PUBLIC ${QB_NANOPB_DIR})
# Our own warning flags are for our own code.
set_target_properties(qb_nanopb PROPERTIES COMPILE_OPTIONS "-w")

# The unwinder's test code: one source built three ways, each DLL with its map: optimised without
# frame pointers (GCC's own way of passing arguments: stored into space kept below ESP), with
# frame pointers, and without frame pointers with arguments pushed, as MSVC and Clang pass them.
set(unw_variants fpo fp push)
set(unw_flags_fpo -O2 -fomit-frame-pointer)
set(unw_flags_fp -O2 -fno-omit-frame-pointer)
# Pushed arguments and the probes of the stack's pages do not go together; that build's big frame
# stays within a page instead.
set(unw_flags_push -O2 -fomit-frame-pointer -mno-accumulate-outgoing-args -mpush-args -mno-stack-arg-probe
    -DUNW_NO_STACK_PROBES)
foreach(variant IN LISTS unw_variants)
  qb_target_dll(unw_${variant} unwind/unw_code.cpp)
  target_compile_options(unw_${variant} PRIVATE ${unw_flags_${variant}})
  qb_target_map(unw_${variant})
endforeach()

# The callers' target: a known call tree without frame pointers, with its map.
qb_target(clr_tree unwind/clr_tree.cpp)
target_compile_options(clr_tree PRIVATE -O2 -fomit-frame-pointer)
qb_target_map(clr_tree)

# The shapes that ended chains: a function of more than 64 KB, a loop of stdcall imports, and
# workers of std::thread, whose routine has only a section symbol; each with its map.
foreach(shape big stdcall threads)
  qb_target(shp_${shape} unwind/shp_${shape}.cpp)
  target_compile_options(shp_${shape} PRIVATE -O2 -fomit-frame-pointer)
  qb_target_map(shp_${shape})
endforeach()

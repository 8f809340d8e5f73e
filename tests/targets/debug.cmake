# Debug-information targets, built with Clang and LLD for the 32-bit MinGW target with PDB files
# and no maps: pdb_hot.exe (a method of a class template with a long name, a static function with
# an inlined loop, code behind a function's end, a function of an object without debug information)
# and its pdb_lib.dll (an export busy in a static
# function), each with its PDB; pdb_other.pdb, the PDB of another build of the same program; and
# pdb_bare.exe, the same program without debug information. Each PDB is written into a folder of
# its own and moved beside its image, so that the path the image records no longer holds it and
# dbghelp finds it only where the test puts it.
set(pdb_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(pdb_src ${CMAKE_CURRENT_SOURCE_DIR}/debug)
set(pdb_stage ${CMAKE_CURRENT_BINARY_DIR}/pdb_stage)
execute_process(COMMAND i686-w64-mingw32-gcc -print-libgcc-file-name OUTPUT_VARIABLE pdb_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(pdb_libgcc_dir ${pdb_libgcc} DIRECTORY)
set(pdb_flags --target=i686-w64-windows-gnu -O1 -fuse-ld=lld -L${pdb_libgcc_dir} -static)
set(pdb_debug -g -gcodeview)

# pdb_image(<image> <pdb stem or NONE> <sources and flags...>); the DLL's import library is an
# output of the DLL's rule and an input of the programs'.
set(pdb_implib ${CMAKE_CURRENT_BINARY_DIR}/libpdb_lib.dll.a)
function(pdb_image image pdb)
  set(outputs ${pdb_bin}/${image})
  set(inputs ${pdb_implib} ${pdb_plain})
  if(image STREQUAL pdb_lib.dll)
    list(APPEND outputs ${pdb_implib})
    set(inputs)
  endif()
  set(moves)
  set(debug_flags)
  if(NOT pdb STREQUAL NONE)
    list(APPEND outputs ${pdb_bin}/${pdb}.pdb)
    set(debug_flags ${pdb_debug} -Wl,--pdb=${pdb_stage}/${pdb}.pdb)
    set(moves COMMAND ${CMAKE_COMMAND} -E rename ${pdb_stage}/${pdb}.pdb ${pdb_bin}/${pdb}.pdb)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pdb_stage}
    COMMAND ${SMP_CLANG} ${pdb_flags} ${debug_flags} ${ARGN} -o ${pdb_bin}/${image}
    ${moves}
    DEPENDS ${pdb_src}/pdb_hot.cpp ${inputs} ${pdb_src}/pdb_edge.cpp ${pdb_src}/pdb_lib.cpp ${pdb_src}/pdb_lib.h
    WORKING_DIRECTORY ${pdb_bin}
    VERBATIM)
endfunction()

# An object without debug information, whose function the PDB knows by its public symbol alone.
set(pdb_plain ${CMAKE_CURRENT_BINARY_DIR}/pdb_plain.o)
add_custom_command(OUTPUT ${pdb_plain}
  COMMAND ${SMP_CLANG} --target=i686-w64-windows-gnu -O1 -c ${pdb_src}/pdb_plain.cpp -o ${pdb_plain}
  DEPENDS ${pdb_src}/pdb_plain.cpp
  VERBATIM)
pdb_image(pdb_lib.dll pdb_lib -shared ${pdb_src}/pdb_lib.cpp -Wl,--out-implib,${pdb_implib})
set(pdb_exe_sources ${pdb_src}/pdb_hot.cpp ${pdb_src}/pdb_edge.cpp ${pdb_plain} ${pdb_implib})
pdb_image(pdb_hot.exe pdb_hot ${pdb_exe_sources})
# Another build: the same sources with one more function, so that its PDB differs.
pdb_image(pdb_other.exe pdb_other -DPDB_OTHER_BUILD ${pdb_exe_sources})
pdb_image(pdb_bare.exe NONE ${pdb_exe_sources})
add_custom_target(pdb_images DEPENDS ${pdb_bin}/pdb_lib.dll ${pdb_bin}/pdb_hot.exe ${pdb_bin}/pdb_other.exe
                  ${pdb_bin}/pdb_bare.exe)
add_dependencies(qb_targets pdb_images)

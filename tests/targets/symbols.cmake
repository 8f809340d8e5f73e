# Symbols targets, each with its map from the map writer: a program busy in three functions of
# known shares, one busy in a routine written in assembly, one that faults in a known function,
# and a DLL.
qb_target(sym_hot symbols/sym_hot.cpp symbols/sym_work.cpp)
qb_target_map(sym_hot)
qb_target(sym_asm symbols/sym_asm.cpp symbols/sym_asm_fn.cpp)
qb_target_map(sym_asm)
qb_target(sym_fault symbols/sym_fault.cpp)
qb_target_map(sym_fault)
qb_target_dll(sym_lib symbols/sym_lib.cpp)
qb_target_map(sym_lib)

# For the map writer's own test: what objdump reads from the images (headers, sections and the
# symbol table), a stripped copy, and, where Clang and LLD are installed, a 32-bit image that LLD
# linked, with its map, and a 64-bit one, which the map writer refuses.
set(sym_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
function(sym_objdump_listing image)
  add_custom_command(OUTPUT ${sym_bin}/${image}.symbols.txt
    COMMAND sh -c "\"$0\" -p -h -t \"$1\" > \"$2\"" ${CMAKE_OBJDUMP} ${image} ${image}.symbols.txt
    DEPENDS ${sym_bin}/${image}
    WORKING_DIRECTORY ${sym_bin}
    VERBATIM)
endfunction()
sym_objdump_listing(sym_hot.exe)
sym_objdump_listing(sym_asm.exe)
sym_objdump_listing(sym_lib.dll)
add_custom_command(OUTPUT ${sym_bin}/sym_stripped.exe
  COMMAND ${CMAKE_STRIP} -o sym_stripped.exe sym_hot.exe
  DEPENDS ${sym_bin}/sym_hot.exe
  WORKING_DIRECTORY ${sym_bin}
  VERBATIM)
set(sym_images ${sym_bin}/sym_hot.exe.symbols.txt ${sym_bin}/sym_asm.exe.symbols.txt ${sym_bin}/sym_lib.dll.symbols.txt
    ${sym_bin}/sym_stripped.exe)

find_program(SYM_CLANG clang)
find_program(SYM_LLD ld.lld)
if(SYM_CLANG AND SYM_LLD)
  function(sym_lld_image image target entry)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/symbols/sym_bare.c)
    add_custom_command(OUTPUT ${sym_bin}/${image}
      COMMAND ${SYM_CLANG} --target=${target} -O1 -nostdlib -fuse-ld=lld -Wl,--entry,${entry} ${source} -o ${image}
      DEPENDS ${source}
      WORKING_DIRECTORY ${sym_bin}
      VERBATIM)
  endfunction()
  # The 32-bit target's C names carry a leading underscore.
  sym_lld_image(sym_lld32.exe i686-w64-windows-gnu _sym_bare_start)
  sym_lld_image(sym_lld64.exe x86_64-w64-windows-gnu sym_bare_start)
  sym_objdump_listing(sym_lld32.exe)
  add_custom_command(OUTPUT ${sym_bin}/sym_lld32.map
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quellbrook-mapgen> sym_lld32.exe
    DEPENDS ${sym_bin}/sym_lld32.exe quellbrook-mapgen
    WORKING_DIRECTORY ${sym_bin}
    VERBATIM)
  list(APPEND sym_images ${sym_bin}/sym_lld32.exe.symbols.txt ${sym_bin}/sym_lld32.map ${sym_bin}/sym_lld64.exe)
endif()
add_custom_target(sym_images DEPENDS ${sym_images})
add_dependencies(sym_images sym_hot sym_asm sym_lib)
add_dependencies(qb_targets sym_images)

# A static hot function between two public ones, and a hot function with a name of 950 characters.
qb_target(sym_static symbols/sym_static.cpp)
qb_target_map(sym_static)
qb_target(sym_long symbols/sym_long.cpp)
qb_target_map(sym_long)

# Seed corpora, written at build time into <build>/fuzz/seeds/<harness>/: real output of the PE cross compiler
# and of gcc -m32 (stripped programs, a freestanding program, an object file) and the generated sample PE.
# Committed seeds for the text harnesses lie in fuzz/seeds/<harness>/ of the source tree.
set(KESTREL_FUZZ_SEED_DIR "${CMAKE_CURRENT_BINARY_DIR}/seeds" CACHE INTERNAL "Generated fuzz seed corpora")
set(seed_sources "${CMAKE_CURRENT_SOURCE_DIR}/seeds")

find_program(KESTREL_MINGW_CC i686-w64-mingw32-gcc)
find_program(KESTREL_MINGW64_CC x86_64-w64-mingw32-gcc)
find_program(KESTREL_GCC gcc)
find_program(KESTREL_CLANG clang-14)
find_program(KESTREL_LIPO llvm-lipo-14)

set(seed_outputs "")

# kestrel_seed(OUTPUT file COMPILER cc ARGS args... SOURCE src COPIES harness...)
function(kestrel_seed)
    cmake_parse_arguments(SEED "" "OUTPUT;COMPILER;SOURCE" "ARGS;COPIES" ${ARGN})
    set(first "${KESTREL_FUZZ_SEED_DIR}/${SEED_OUTPUT}")
    set(commands COMMAND ${SEED_COMPILER} ${SEED_ARGS} "${seed_sources}/${SEED_SOURCE}" -o "${first}")
    set(outputs "${first}")
    get_filename_component(file_name "${SEED_OUTPUT}" NAME)
    foreach(harness IN LISTS SEED_COPIES)
        set(copy "${KESTREL_FUZZ_SEED_DIR}/${harness}/${file_name}")
        list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy "${first}" "${copy}")
        list(APPEND outputs "${copy}")
    endforeach()
    add_custom_command(OUTPUT ${outputs}
        ${commands}
        DEPENDS "${seed_sources}/${SEED_SOURCE}"
        COMMENT "Building fuzz seed ${SEED_OUTPUT}" VERBATIM)
    set(seed_outputs ${seed_outputs} ${outputs} PARENT_SCOPE)
endfunction()

foreach(harness IN LISTS KESTREL_FUZZ_HARNESSES)
    file(MAKE_DIRECTORY "${KESTREL_FUZZ_SEED_DIR}/${harness}")
endforeach()

set(freestanding -Os -s -nostdlib -fno-asynchronous-unwind-tables)
if(KESTREL_MINGW_CC)
    kestrel_seed(OUTPUT pe/program.exe COMPILER ${KESTREL_MINGW_CC} ARGS -Os -s SOURCE program.c
        COPIES binary map_pe)
    kestrel_seed(OUTPUT pe/minimal.exe COMPILER ${KESTREL_MINGW_CC} ARGS ${freestanding} -Wl,-e,_start
        SOURCE minimal.c COPIES binary)
else()
    message(STATUS "i686-w64-mingw32-gcc not found: no PE compiler seeds")
endif()
if(KESTREL_GCC)
    kestrel_seed(OUTPUT elf/program.elf COMPILER ${KESTREL_GCC} ARGS -m32 -Os -s SOURCE program.c
        COPIES binary map_elf)
    kestrel_seed(OUTPUT map_elf/program64.elf COMPILER ${KESTREL_GCC} ARGS -Os -s SOURCE program.c)
    kestrel_seed(OUTPUT map_elf/object64.o COMPILER ${KESTREL_GCC} ARGS -Os -c SOURCE minimal.c)
    kestrel_seed(OUTPUT elf/minimal.elf COMPILER ${KESTREL_GCC} ARGS -m32 ${freestanding} -static -fno-pic
        -Wl,--build-id=none -Wl,-z,norelro -Wl,-z,noseparate-code -Wl,-e,start SOURCE minimal.c COPIES binary)
    kestrel_seed(OUTPUT elf/object.o COMPILER ${KESTREL_GCC} ARGS -m32 -Os -c SOURCE program.c)
else()
    message(STATUS "gcc not found: no ELF compiler seeds")
endif()

# The map's harnesses: PE32+ images and COFF objects, ELF of other machines and byte orders, Mach-O thin and
# fat.
if(KESTREL_MINGW64_CC)
    kestrel_seed(OUTPUT map_pe/program64.exe COMPILER ${KESTREL_MINGW64_CC} ARGS -Os -s SOURCE program.c)
    kestrel_seed(OUTPUT map_pe/object64.o COMPILER ${KESTREL_MINGW64_CC} ARGS -Os -c SOURCE minimal.c)
else()
    message(STATUS "x86_64-w64-mingw32-gcc not found: no PE32+ seeds")
endif()
if(KESTREL_CLANG)
    foreach(target powerpc64-linux-gnu mips-linux-gnu)
        kestrel_seed(OUTPUT map_elf/${target}.o COMPILER ${KESTREL_CLANG} ARGS --target=${target} -Os -c
            SOURCE minimal.c)
    endforeach()
    set(thin_seeds "")
    foreach(target x86_64-apple-darwin arm64-apple-macos i386-apple-darwin)
        kestrel_seed(OUTPUT map_macho/${target}.o COMPILER ${KESTREL_CLANG} ARGS --target=${target} -Os -c
            SOURCE minimal.c)
        list(APPEND thin_seeds "${KESTREL_FUZZ_SEED_DIR}/map_macho/${target}.o")
    endforeach()
    if(KESTREL_LIPO)
        set(fat_seed "${KESTREL_FUZZ_SEED_DIR}/map_macho/fat.o")
        add_custom_command(OUTPUT "${fat_seed}" COMMAND ${KESTREL_LIPO} -create ${thin_seeds} -output "${fat_seed}"
            DEPENDS ${thin_seeds} COMMENT "Building fuzz seed map_macho/fat.o" VERBATIM)
        list(APPEND seed_outputs "${fat_seed}")
    endif()
else()
    message(STATUS "clang-14 not found: no Mach-O or cross-machine ELF seeds")
endif()

# Bytecode: a class file as javac writes it, with its debugging attributes.
find_program(KESTREL_JAVAC javac)
if(KESTREL_JAVAC)
    set(java_seed "${KESTREL_FUZZ_SEED_DIR}/map_java/Seed.class")
    add_custom_command(OUTPUT "${java_seed}"
        COMMAND ${KESTREL_JAVAC} -g -d "${KESTREL_FUZZ_SEED_DIR}/map_java" "${seed_sources}/Seed.java"
        DEPENDS "${seed_sources}/Seed.java" COMMENT "Building fuzz seed map_java/Seed.class" VERBATIM)
    list(APPEND seed_outputs "${java_seed}")
else()
    message(STATUS "javac not found: no Java class seeds")
endif()
find_program(KESTREL_WAT2WASM wat2wasm)
if(KESTREL_WAT2WASM)
    set(wasm_seed "${KESTREL_FUZZ_SEED_DIR}/map_wasm/seed.wasm")
    add_custom_command(OUTPUT "${wasm_seed}"
        COMMAND ${KESTREL_WAT2WASM} -r --debug-names "${seed_sources}/seed.wat" -o "${wasm_seed}"
        DEPENDS "${seed_sources}/seed.wat" COMMENT "Building fuzz seed map_wasm/seed.wasm" VERBATIM)
    list(APPEND seed_outputs "${wasm_seed}")
else()
    message(STATUS "wat2wasm not found: no WebAssembly seeds")
endif()

if(KESTREL_SAMPLE)
    set(sample_seeds "${KESTREL_FUZZ_SEED_DIR}/pe/sample.exe" "${KESTREL_FUZZ_SEED_DIR}/binary/sample.exe")
    add_custom_command(OUTPUT ${sample_seeds}
        COMMAND ${CMAKE_COMMAND} -E copy "${KESTREL_SAMPLE}" "${KESTREL_FUZZ_SEED_DIR}/pe/sample.exe"
        COMMAND ${CMAKE_COMMAND} -E copy "${KESTREL_SAMPLE}" "${KESTREL_FUZZ_SEED_DIR}/binary/sample.exe"
        DEPENDS "${KESTREL_SAMPLE}" kestrel_sample VERBATIM)
    list(APPEND seed_outputs ${sample_seeds})
endif()

# Layouts that no compiler here emits, written with the tests' file builders.
if(EXISTS "${PROJECT_SOURCE_DIR}/tests/sources/pe_builder.h")
    add_executable(make_builder_seeds seeds/make_builder_seeds.cpp)
    target_include_directories(make_builder_seeds PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(make_builder_seeds PRIVATE kestrel_warnings)
    set(builder_stamp "${KESTREL_FUZZ_SEED_DIR}/builder_seeds.stamp")
    add_custom_command(OUTPUT "${builder_stamp}"
        COMMAND make_builder_seeds "${KESTREL_FUZZ_SEED_DIR}"
        COMMAND ${CMAKE_COMMAND} -E touch "${builder_stamp}"
        DEPENDS make_builder_seeds COMMENT "Writing the builder seeds" VERBATIM)
    list(APPEND seed_outputs "${builder_stamp}")
endif()

add_custom_target(kestrel_fuzz_seeds ALL DEPENDS ${seed_outputs})


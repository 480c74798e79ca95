# Sanitized builds, selected by the options declared in KestrelOptions.cmake.
#
# KESTREL_SANITIZE: everything with AddressSanitizer and UndefinedBehaviorSanitizer (gcc or clang); a finding
# aborts the process, so a test that triggers one fails.
# KESTREL_FUZZ (clang): the libFuzzer targets fuzz_<name>. Every library is compiled with
# -fsanitize=fuzzer-no-link so that the fuzzer sees the edges of the code under test; the targets themselves
# add -fsanitize=fuzzer (fuzz/CMakeLists.txt).
# KESTREL_SANITIZE_INTEGER (clang): unsigned wrap-around and value-changing implicit conversions are findings
# in the bounded reader and the address translation, where every wrap must be written as intended.
# KESTREL_SANITIZE_THREAD: everything with ThreadSanitizer (gcc or clang), for the threaded scan's
# synchronisation; it cannot be combined with AddressSanitizer.

set(kestrel_sanitizers "")
if(KESTREL_SANITIZE OR KESTREL_FUZZ)
    list(APPEND kestrel_sanitizers address undefined)
endif()

foreach(option KESTREL_FUZZ KESTREL_SANITIZE_INTEGER)
    if(${option} AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "${option} needs clang: configure with CC=clang-14 CXX=clang++-14")
    endif()
endforeach()

if(KESTREL_SANITIZE_THREAD)
    if(kestrel_sanitizers)
        message(FATAL_ERROR "KESTREL_SANITIZE_THREAD cannot be combined with KESTREL_SANITIZE or KESTREL_FUZZ")
    endif()
    list(APPEND kestrel_sanitizers thread)
endif()

if(kestrel_sanitizers)
    list(JOIN kestrel_sanitizers "," joined)
    add_compile_options(-fsanitize=${joined} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${joined})
endif()

if(KESTREL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KESTREL_SANITIZE_INTEGER)
    set(kestrel_integer_checks -fsanitize=unsigned-integer-overflow,implicit-conversion
        -fno-sanitize-recover=unsigned-integer-overflow,implicit-conversion
        -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/integer-checks-ignore.txt)
    add_link_options(-fsanitize=unsigned-integer-overflow,implicit-conversion)
endif()

# kestrel_check_integers(TARGET source...): with KESTREL_SANITIZE_INTEGER, compiles those sources of the target
# with the integer checks. Called beside the target, so the list lives with the files it names; a file the
# target does not build stops the configure instead of going unchecked.
function(kestrel_check_integers target)
    get_target_property(sources ${target} SOURCES)
    foreach(file IN LISTS ARGN)
        if(NOT file IN_LIST sources)
            message(FATAL_ERROR "kestrel_check_integers: ${target} does not build ${file}")
        endif()
        if(KESTREL_SANITIZE_INTEGER)
            set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS ${kestrel_integer_checks})
        endif()
    endforeach()
endfunction()

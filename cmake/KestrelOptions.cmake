# What is built, declared in one place. Each part is an option KESTREL_BUILD_<PART>, on by default, with the
# folders it adds and the parts it needs. A part that is asked for and cannot be built (a folder missing, a
# part it needs switched off, a package not found: KestrelPackages.cmake) stops the configure with a message
# saying which and how to go on. Nothing is skipped silently.
#
# A new part is one kestrel_part() line below, its packages in KestrelPackages.cmake, and an
# if(KESTREL_BUILD_<PART>) where its folder is added.

# kestrel_part(PART "what it builds" [DEFAULT ON|OFF] [NEEDS PART...] [FOLDERS folder...])
function(kestrel_part part description)
    cmake_parse_arguments(ARG "" "DEFAULT" "NEEDS;FOLDERS" ${ARGN})
    if(NOT DEFINED ARG_DEFAULT)
        set(ARG_DEFAULT ON)
    endif()
    option(KESTREL_BUILD_${part} "${description}" ${ARG_DEFAULT})
    set_property(GLOBAL APPEND PROPERTY KESTREL_PARTS ${part})
    set_property(GLOBAL PROPERTY KESTREL_PART_NEEDS_${part} ${ARG_NEEDS})
    set_property(GLOBAL PROPERTY KESTREL_PART_FOLDERS_${part} ${ARG_FOLDERS})
endfunction()

kestrel_part(GUI "kestrel and kestrel-map, on Qt 6 Widgets" FOLDERS ui/qt mapview/qt)
kestrel_part(PLUGIN "kestrel.plw and the stand-in host kestrel-host" NEEDS GUI FOLDERS plugin)
kestrel_part(TESTS "the test suite" FOLDERS tests fuzz ui/memory)
kestrel_part(BENCH "the Google Benchmark cases (built, not run by CI)" FOLDERS bench)
kestrel_part(PYTHON "the Python module kestrel (pybind11), for one interpreter" FOLDERS python)

option(KESTREL_WERROR "Treat compiler warnings as errors" OFF)
option(KESTREL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTREL_FUZZ "Build the libFuzzer targets fuzz_<name> (clang)" OFF)
option(KESTREL_SANITIZE_INTEGER
    "Check the bounded reader and the address translation for unintended wraps and conversions (clang)" OFF)
option(KESTREL_SANITIZE_THREAD "Build everything with ThreadSanitizer" OFF)

# Folders every configuration builds.
set(KESTREL_CORE_FOLDERS core streams embedded containers sources formats analysis report writers frontend app cli mapview samples ui
    man packaging calibration)

# kestrel_require_folders(WHAT folder...): stops the configure when a folder has no CMakeLists.txt.
function(kestrel_require_folders what)
    foreach(folder IN LISTS ARGN)
        if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt")
            message(FATAL_ERROR "${what} needs the folder ${folder}, which has no CMakeLists.txt in "
                "${PROJECT_SOURCE_DIR}. Restore it, or switch the part off.")
        endif()
    endforeach()
endfunction()

# Checks every part that is switched on: the parts it needs are on, its folders are there.
function(kestrel_check_parts)
    kestrel_require_folders("Kestrel" ${KESTREL_CORE_FOLDERS})
    get_property(parts GLOBAL PROPERTY KESTREL_PARTS)
    foreach(part IN LISTS parts)
        if(NOT KESTREL_BUILD_${part})
            continue()
        endif()
        get_property(needs GLOBAL PROPERTY KESTREL_PART_NEEDS_${part})
        foreach(need IN LISTS needs)
            if(NOT KESTREL_BUILD_${need})
                message(FATAL_ERROR "KESTREL_BUILD_${part} needs KESTREL_BUILD_${need}, which is OFF: switch "
                    "it on, or configure with -DKESTREL_BUILD_${part}=OFF.")
            endif()
        endforeach()
        get_property(folders GLOBAL PROPERTY KESTREL_PART_FOLDERS_${part})
        kestrel_require_folders("KESTREL_BUILD_${part} (-DKESTREL_BUILD_${part}=OFF)" ${folders})
    endforeach()
    if(KESTREL_FUZZ)
        kestrel_require_folders("KESTREL_FUZZ" fuzz)
    endif()
endfunction()
kestrel_check_parts()

# Project-wide compile settings, applied to every target through kestrel_warnings.
add_library(kestrel_warnings INTERFACE)
target_compile_options(kestrel_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wnon-virtual-dtor -Wold-style-cast
    $<$<BOOL:${KESTREL_WERROR}>:-Werror>)

# The measure must keep its multiply and subtraction as separate roundings: no fused multiply-add, no
# fast-math, on every target (the plug-in and the tests included).
add_compile_options(-ffp-contract=off -fno-fast-math)

include(KestrelSanitizers)

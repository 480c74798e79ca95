# Every package the build uses, found once, here, in one way each: by its CMake config file where it ships one
# (FreeImage has none on Debian: cmake/FindFreeImage.cmake). A package that a part switched on needs and that
# is not found stops the configure, naming the part.

# kestrel_find_package(PART|- Package [find_package arguments...]); a macro, so that the package's variables
# and targets land where find_package itself would put them.
macro(kestrel_find_package part package)
    find_package(${package} ${ARGN})
    if(NOT ${package}_FOUND)
        if("${part}" STREQUAL "-")
            set(_kestrel_who "Kestrel")
            set(_kestrel_otherwise "")
        else()
            set(_kestrel_who "KESTREL_BUILD_${part}")
            set(_kestrel_otherwise ", or configure with -DKESTREL_BUILD_${part}=OFF")
        endif()
        message(FATAL_ERROR "${_kestrel_who} needs the package ${package} (${ARGN}), which was not found: install "
            "the packages of scripts/packages.txt (scripts/install-deps.sh)${_kestrel_otherwise}.")
    endif()
endmacro()

kestrel_find_package(- Threads)
kestrel_find_package(- FreeImage)
kestrel_find_package(- CLI11 CONFIG)
kestrel_find_package(- nlohmann_json CONFIG)
# The compression libraries that trial-decode streams (streams/): CMake's own modules for zlib, liblzma and
# libbz2, zstd's config file, pkg-config for lz4 and brotli, which ship neither, and for libsquashfs and liblzo2
# (squashfs images' files and their LZO blocks, containers/).
kestrel_find_package(- ZLIB)
kestrel_find_package(- LibLZMA)
kestrel_find_package(- BZip2)
kestrel_find_package(- zstd CONFIG)
kestrel_find_package(- PkgConfig)
# Archives' entries (containers/): CMake's own module for libarchive.
kestrel_find_package(- LibArchive)
foreach(module IN ITEMS liblz4 libbrotlidec libsquashfs1 lzo2)
    pkg_check_modules(${module} IMPORTED_TARGET ${module})
    if(NOT ${module}_FOUND)
        message(FATAL_ERROR "Kestrel needs the pkg-config module ${module}, which was not found: install the "
            "packages of scripts/packages.txt (scripts/install-deps.sh).")
    endif()
endforeach()
# The HTML report inlines a plotting library that npm installs at build time from the npm registry.
find_program(KESTREL_NPM npm)
if(NOT KESTREL_NPM)
    message(FATAL_ERROR "Kestrel needs npm to build the HTML report's page, which inlines the npm package uplot "
        "(report/page/package-lock.json): install Node.js with npm, or name it with -DKESTREL_NPM=PATH.")
endif()
if(KESTREL_BUILD_GUI)
    # The tests drive the widgets with Qt Test.
    if(KESTREL_BUILD_TESTS)
        kestrel_find_package(GUI Qt6 CONFIG COMPONENTS Widgets Test)
    else()
        kestrel_find_package(GUI Qt6 CONFIG COMPONENTS Widgets)
    endif()
endif()
if(KESTREL_BUILD_TESTS)
    kestrel_find_package(TESTS GTest CONFIG)
endif()
if(KESTREL_BUILD_BENCH)
    kestrel_find_package(BENCH benchmark CONFIG)
endif()
if(KESTREL_BUILD_PYTHON)
    include(KestrelPython)
    kestrel_choose_python()
    kestrel_find_package(PYTHON Python 3.8 COMPONENTS Interpreter Development.Module)
    set(PYBIND11_FINDPYTHON ON)
    kestrel_find_package(PYTHON pybind11 CONFIG)
endif()

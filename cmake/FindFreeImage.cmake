# Finds FreeImage, which Debian ships without a CMake config or pkg-config file.
# Defines FreeImage::FreeImage (the linked library), FreeImage::Headers (its header alone, for code that opens
# the library at run time), FreeImage_SONAME (the name to open it by) and FreeImage_FOUND.
find_path(FreeImage_INCLUDE_DIR NAMES FreeImage.h)
find_library(FreeImage_LIBRARY NAMES freeimage FreeImage)

if(FreeImage_LIBRARY AND NOT FreeImage_SONAME)
    get_filename_component(freeimage_real "${FreeImage_LIBRARY}" REALPATH)
    find_program(FreeImage_OBJDUMP NAMES objdump)
    mark_as_advanced(FreeImage_OBJDUMP)
    if(FreeImage_OBJDUMP)
        execute_process(COMMAND "${FreeImage_OBJDUMP}" -p "${freeimage_real}" OUTPUT_VARIABLE freeimage_dump
            ERROR_QUIET)
        if(freeimage_dump MATCHES "SONAME +([^ \n]+)")
            set(FreeImage_SONAME "${CMAKE_MATCH_1}" CACHE STRING "The soname FreeImage is opened by")
        endif()
    endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FreeImage REQUIRED_VARS FreeImage_LIBRARY FreeImage_INCLUDE_DIR FreeImage_SONAME)

if(FreeImage_FOUND AND NOT TARGET FreeImage::FreeImage)
    add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
    set_target_properties(FreeImage::FreeImage PROPERTIES
        IMPORTED_LOCATION "${FreeImage_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${FreeImage_INCLUDE_DIR}")
    add_library(FreeImage::Headers INTERFACE IMPORTED)
    set_target_properties(FreeImage::Headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${FreeImage_INCLUDE_DIR}")
endif()
mark_as_advanced(FreeImage_INCLUDE_DIR FreeImage_LIBRARY)

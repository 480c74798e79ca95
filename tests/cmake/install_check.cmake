# Installs the build into a scratch prefix and runs the installed stand-in host, which finds the installed
# plug-in by itself and its kernel library through its run path. With --not-flat the plug-in declines the
# database before any dialog, so no display is needed.
# cmake -DBUILD_DIR= -DPREFIX= -DBINDIR= -DPLUGIN_DIR= -DPROBE_FILE= -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}): ${errors}")
endif()
foreach(file ${BINDIR}/kestrel ${BINDIR}/kestrel-cli ${BINDIR}/kestrel-host ${PLUGIN_DIR}/kestrel.plw)
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "the installation holds no ${file}")
    endif()
endforeach()
if(EXISTS "${PREFIX}/${BINDIR}/kestrel.plw")
    message(FATAL_ERROR "the plug-in was installed beside the programs, not in ${PLUGIN_DIR}")
endif()
execute_process(COMMAND "${PREFIX}/${BINDIR}/kestrel-host" -b --not-flat "${PROBE_FILE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "skipped\n")
    message(FATAL_ERROR "the installed kestrel-host did not run the installed plug-in: exit ${status}, "
        "output '${output}', errors '${errors}'")
endif()

# kestrel_choose_python(): sets Python_EXECUTABLE, the interpreter the Python module is built for, unless it
# is given: the first of the python3 on PATH and Debian's /usr/bin/python3 that can import what the module's
# tests use (pytest, numpy), else the first that runs at all. A python3 on PATH may be an interpreter of its
# own without Debian's python3-* packages, which belong to /usr/bin/python3.
function(kestrel_choose_python)
    if(Python_EXECUTABLE)
        return()
    endif()
    find_program(path_python NAMES python3 NO_CACHE)
    set(chosen "")
    foreach(candidate IN ITEMS ${path_python} /usr/bin/python3)
        if(NOT EXISTS "${candidate}")
            continue()
        endif()
        execute_process(COMMAND "${candidate}" -c "import pytest, numpy" RESULT_VARIABLE without_modules
            OUTPUT_QUIET ERROR_QUIET)
        if(without_modules EQUAL 0)
            set(chosen "${candidate}")
            break()
        elseif(NOT chosen)
            set(chosen "${candidate}")
        endif()
    endforeach()
    if(chosen)
        set(Python_EXECUTABLE "${chosen}" CACHE FILEPATH "The interpreter the Python module is built for")
    endif()
endfunction()

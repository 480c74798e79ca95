# Installs the page's npm packages as package-lock.json pins them into WORK (a build folder), from PAGE_DIR's
# package.json and package-lock.json. The report inlines the plotting library from there; without it the
# build stops, rather than make a page that would fetch it.
file(COPY "${PAGE_DIR}/package.json" "${PAGE_DIR}/package-lock.json" DESTINATION "${WORK}")
execute_process(
    COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR
        "npm ci could not install the report page's plotting library (the npm package uplot, pinned in "
        "report/page/package-lock.json). The HTML report inlines it so that a report never fetches "
        "anything when opened, so the build cannot go on without it. Make the npm registry reachable (or "
        "the package present in npm's cache) and build again. npm said:\n${output}")
endif()

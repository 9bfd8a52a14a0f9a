# telmir_version_resource(VERSION OUT): writes TELMIR.exe's Windows version resource to OUT from
# packaging/windows/telmir.rc.in, the version (MAJOR.MINOR[.PATCH[.TWEAK]]) given as the four
# numbers the file's properties show.
function(telmir_version_resource version out)
    string(REPLACE "." ";" version_parts "${version}")
    list(LENGTH version_parts count)
    while(count LESS 4)
        list(APPEND version_parts 0)
        math(EXPR count "${count} + 1")
    endwhile()
    list(JOIN version_parts ", " TELMIR_VERSION_NUMBERS)
    list(JOIN version_parts "." TELMIR_VERSION_TEXT)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/windows/telmir.rc.in ${out} @ONLY)
endfunction()

# telmir_project_version(VAR): the version in the top CMakeLists.txt's project(), for the
# separately configured builds (the cross-built Windows layer) that are not that project.
function(telmir_project_version var)
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CMakeLists.txt line
         REGEX "^project\\(TELMIR VERSION [0-9.]+ ")
    string(REGEX MATCH "VERSION ([0-9.]+) " _ "${line}")
    if("${CMAKE_MATCH_1}" STREQUAL "")
        message(FATAL_ERROR "No project(TELMIR VERSION ...) in the top CMakeLists.txt")
    endif()
    set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

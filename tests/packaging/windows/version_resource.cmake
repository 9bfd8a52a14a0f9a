# Fails when the Windows version resource (packaging/windows/telmir.rc) does not carry the
# program's VERSION (telmir/version.hpp) as 0.93.0.0-style numbers and texts. Run by ctest as
# `cmake -DROOT=<source tree> -P version_resource.cmake`.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${ROOT}/telmir/version.hpp" version_line REGEX "VERSION = \"[0-9]+\\.[0-9]+\"")
string(REGEX MATCH "\"([0-9]+)\\.([0-9]+)\"" _ "${version_line}")
if("${CMAKE_MATCH_1}" STREQUAL "" OR "${CMAKE_MATCH_2}" STREQUAL "")
    message(FATAL_ERROR "No VERSION in telmir/version.hpp")
endif()
set(numbers "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, 0, 0")
set(text "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.0.0")

file(READ "${ROOT}/packaging/windows/telmir.rc" rc)
set(missing "")
foreach(expected "FILEVERSION ${numbers}\n" "PRODUCTVERSION ${numbers}\n"
                 "VALUE \"FileVersion\", \"${text}\"" "VALUE \"ProductVersion\", \"${text}\"")
    string(FIND "${rc}" "${expected}" at)
    if(at EQUAL -1)
        string(APPEND missing "\n  ${expected}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "packaging/windows/telmir.rc lacks:${missing}")
endif()
message(STATUS "Version resource carries ${text}")

# Fails when the Windows version resource made by the build (generated/telmir.rc) does not carry
# the project's version as four numbers and as text (0.93 as "0, 93, 0, 0" and "0.93.0.0"), or
# when the generated telmir/version.hpp holds another. Run by ctest as
# `cmake -DBUILD=<build folder> -DVERSION=<project version> -P version_resource.cmake`.
cmake_minimum_required(VERSION 3.25)

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)$" _ "${VERSION}")
if("${CMAKE_MATCH_1}" STREQUAL "" OR "${CMAKE_MATCH_2}" STREQUAL "")
    message(FATAL_ERROR "Not a MAJOR.MINOR version: '${VERSION}'")
endif()
set(numbers "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, 0, 0")
set(text "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.0.0")

file(READ "${BUILD}/generated/telmir/version.hpp" header)
string(FIND "${header}" "VERSION = \"${VERSION}\";" at)
if(at EQUAL -1)
    message(FATAL_ERROR "generated/telmir/version.hpp does not hold VERSION = \"${VERSION}\"")
endif()

file(READ "${BUILD}/generated/telmir.rc" rc)
set(missing "")
foreach(expected "FILEVERSION ${numbers}\n" "PRODUCTVERSION ${numbers}\n"
                 "VALUE \"FileVersion\", \"${text}\"" "VALUE \"ProductVersion\", \"${text}\"")
    string(FIND "${rc}" "${expected}" at)
    if(at EQUAL -1)
        string(APPEND missing "\n  ${expected}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "generated/telmir.rc lacks:${missing}")
endif()
message(STATUS "Version resource carries ${text}")

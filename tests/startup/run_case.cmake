# Runs PROGRAM with ARGS ("|"-separated) and checks its exit code against EXIT and its
# standard output and error against the regular expressions STDOUT and STDERR. A case that
# expects an error also expects nothing on standard output, and the reverse.
# STDOUT_FILE, when set, takes the standard output instead (/dev/full: a write that fails).
string(REPLACE "|" ";" args "${ARGS}")
set(redirect OUTPUT_VARIABLE out)
if(NOT "${STDOUT_FILE}" STREQUAL "")
    set(redirect OUTPUT_FILE "${STDOUT_FILE}")
endif()
execute_process(COMMAND ${PROGRAM} ${args}
                RESULT_VARIABLE code ${redirect} ERROR_VARIABLE err TIMEOUT 50)

set(problems "")
if(NOT code STREQUAL EXIT)
    string(APPEND problems "exit code ${code}, expected ${EXIT}\n")
endif()
foreach(stream out err)
    string(TOUPPER "STD${stream}" key)
    if(NOT "${${key}}" STREQUAL "" AND NOT "${${stream}}" MATCHES "${${key}}")
        string(APPEND problems "${key} does not match: ${${key}}\n")
    endif()
endforeach()
if(EXIT EQUAL 0 AND NOT err STREQUAL "")
    string(APPEND problems "unexpected standard error\n")
elseif(EXIT EQUAL 2 AND NOT out STREQUAL "")
    string(APPEND problems "unexpected standard output\n")
endif()

if(problems)
    message(FATAL_ERROR "${PROGRAM} ${args}\n${problems}--- stdout:\n${out}--- stderr:\n${err}")
endif()

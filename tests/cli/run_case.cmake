# Runs telmir-decode once and checks what it did. Invoked by ctest as `cmake -D... -P run_case.cmake`.
#   TOOL           the telmir-decode executable
#   ARGS           its arguments, separated by "|"; @WORK@ stands for this case's scratch folder
#   WORK           scratch folder, emptied before the run
#   EXIT           expected exit code
#   STDOUT         expected standard output, exactly; "\n" written as \\n (unset: not checked)
#   STDOUT_MATCH   regular expression the standard output must match
#   STDERR         regular expression the standard error must match (unset: must be empty)
#   LIBRARY_NOTES  when true, lines before the last one of standard error are not checked
#   STDOUT_FILE    send standard output to this file instead of capturing it
#   COPY           "SOURCE|DEST": copy a file into place before the run (DEST may use @WORK@)
#   PROBE, PROBE_FILE, PROBE_MATCH
#                  run the probe on PROBE_FILE afterwards; its line must match PROBE_MATCH
#   PEAK_MIN, PEAK_MAX, HZ_MIN, HZ_MAX
#                  bounds on the probe's peak and peak_hz

cmake_minimum_required(VERSION 3.25)

function(fail message)
    message(FATAL_ERROR "${message}")
endfunction()

# Fails unless `value` lies within the bounds held by the variables named `min` and `max`, where set.
function(check_range what value min max line)
    if(DEFINED ${min})
        if(value LESS ${min})
            fail("probe: ${what} ${value} below ${${min}} in [${line}]")
        endif()
    endif()
    if(DEFINED ${max})
        if(value GREATER ${max})
            fail("probe: ${what} ${value} above ${${max}} in [${line}]")
        endif()
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "@WORK@" "${WORK}" ARGS "${ARGS}")
string(REPLACE "|" ";" ARGS "${ARGS}")
if(DEFINED COPY)
    string(REPLACE "@WORK@" "${WORK}" COPY "${COPY}")
    string(REPLACE "|" ";" COPY "${COPY}")
    list(GET COPY 0 copy_from)
    list(GET COPY 1 copy_to)
    file(COPY_FILE "${copy_from}" "${copy_to}")
endif()

set(redirect OUTPUT_VARIABLE out)
if(DEFINED STDOUT_FILE)
    set(redirect OUTPUT_FILE "${STDOUT_FILE}")
endif()
execute_process(COMMAND "${TOOL}" ${ARGS} ${redirect} ERROR_VARIABLE err RESULT_VARIABLE code)

if(NOT code STREQUAL EXIT)
    fail("exit code ${code}, expected ${EXIT}\nstdout: ${out}\nstderr: ${err}")
endif()
if(DEFINED STDOUT)
    string(REPLACE "\\n" "\n" expected "${STDOUT}")
    if(NOT out STREQUAL expected)
        fail("stdout was\n[${out}]\nexpected\n[${expected}]\nstderr: ${err}")
    endif()
endif()
if(DEFINED STDOUT_MATCH AND NOT out MATCHES "${STDOUT_MATCH}")
    fail("stdout [${out}] does not match [${STDOUT_MATCH}]")
endif()
if(DEFINED STDERR AND LIBRARY_NOTES)
    # libmpg123 writes its own notes on a damaged MP3 file to standard error; the line that
    # telmir-decode writes is the last.
    string(REGEX REPLACE "^(.*\n)?([^\n]*\n)$" "\\2" err "${err}")
endif()
if(DEFINED STDERR)
    if(NOT err MATCHES "${STDERR}")
        fail("stderr [${err}] does not match [${STDERR}]")
    endif()
    # One line: the message and its line break, nothing else.
    string(REGEX MATCHALL "\n" breaks "${err}")
    list(LENGTH breaks lines)
    if(NOT lines EQUAL 1 OR NOT err MATCHES "\n$")
        fail("stderr is not exactly one line: [${err}]")
    endif()
elseif(NOT err STREQUAL "")
    fail("unexpected stderr: ${err}")
endif()

if(DEFINED PROBE_FILE)
    string(REPLACE "@WORK@" "${WORK}" PROBE_FILE "${PROBE_FILE}")
    execute_process(COMMAND "${PROBE}" "${PROBE_FILE}" OUTPUT_VARIABLE line
                    ERROR_VARIABLE probe_err RESULT_VARIABLE probe_code)
    if(NOT probe_code EQUAL 0)
        fail("probe failed on ${PROBE_FILE}: ${probe_err}")
    endif()
    if(NOT line MATCHES "${PROBE_MATCH}")
        fail("probe: [${line}] does not match [${PROBE_MATCH}]")
    endif()
    string(REGEX REPLACE ".* peak=([0-9.]+) .*" "\\1" peak "${line}")
    string(REGEX REPLACE ".* peak_hz=([0-9]+).*" "\\1" hz "${line}")
    check_range(peak "${peak}" PEAK_MIN PEAK_MAX "${line}")
    check_range(peak_hz "${hz}" HZ_MIN HZ_MAX "${line}")
endif()

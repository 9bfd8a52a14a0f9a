# Compile options applied per target, never globally.
function(telmir_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wold-style-cast -Wdouble-promotion -Wfloat-conversion)
    # One optimisation level for every optimised build, whatever flags a script or an earlier
    # configure left in the cache: the last -O wins, and the decoders are measured at -O3.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
    if(TELMIR_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(TELMIR_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${TELMIR_SANITIZE} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=all)
        target_link_options(${target} PRIVATE -fsanitize=${TELMIR_SANITIZE})
    endif()
endfunction()

# Compile options applied per target, never globally.
function(telmir_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wold-style-cast -Wdouble-promotion -Wfloat-conversion)
    if(TELMIR_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(TELMIR_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${TELMIR_SANITIZE} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=all)
        target_link_options(${target} PRIVATE -fsanitize=${TELMIR_SANITIZE})
    endif()
endfunction()

// Standard input, output and error, whatever state the program was started in.
#pragma once

namespace telmir {

// Gives a closed standard input, output or error the null device, opened for reading only, so
// that no file the program opens later takes its number and receives text meant for the
// terminal, while writing to a closed output still fails. Call first thing.
void reserve_standard_streams() noexcept;

// Whether standard output or standard error is a terminal (a console), where a person watches.
bool standard_output_is_terminal() noexcept;
bool standard_error_is_terminal() noexcept;

} // namespace telmir

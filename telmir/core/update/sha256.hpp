// SHA-256 of a file as it lies on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace telmir {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Reads the file front to back. Throws SystemFileError.
std::string sha256_hex_of_file(const std::filesystem::path &path);

} // namespace telmir

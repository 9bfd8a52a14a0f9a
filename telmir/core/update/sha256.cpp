/*
 * Computes SHA-256 digests with Nettle, from memory or from a file, and returns them as
 * hexadecimal text. Both entry points initialise a context, feed it bytes and finish it, so the
 * same content gives the same text either way. The file is fed in chunks, which keeps memory use
 * constant whatever its size.
 */
#include "telmir/core/update/sha256.hpp"

#include "telmir/core/platform/files.hpp"

#include <nettle/sha2.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace telmir {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;

std::string hex(const std::array<std::uint8_t, SHA256_DIGEST_SIZE> &digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        // High half first, so the byte 0xA7 gives "a7".
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

void update(sha256_ctx &context, const char *bytes, std::size_t size) {
    sha256_update(&context, size, reinterpret_cast<const std::uint8_t *>(bytes));
}

std::string finish(sha256_ctx &context) {
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return hex(digest);
}

[[noreturn]] void fail(const std::filesystem::path &path) {
    // Streams need not set errno, so a failure that left it at 0 is reported as EIO.
    const int error = errno != 0 ? errno : EIO;
    throw SystemFileError("Cannot read", path, std::strerror(error), error == ENOENT);
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    update(context, bytes.data(), bytes.size());
    return finish(context);
}

std::string sha256_hex_of_file(const std::filesystem::path &path) {
    // Cleared so that fail() does not report an error left by an earlier call.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path);
    sha256_ctx context;
    sha256_init(&context);
    std::array<char, CHUNK> chunk{};
    while (in) {
        in.read(chunk.data(), chunk.size());
        // The last read usually comes up short, so gcount() decides how much is hashed, not the
        // chunk size.
        update(context, chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets eofbit and failbit as well; badbit alone marks a real read error.
    if (in.bad())
        fail(path);
    return finish(context);
}

} // namespace telmir

// Catalogues on Windows: a copy that another program holds without sharing cannot be read; a
// user copy is then ignored like a broken one, a packaged one is an error.
#include "telmir/core/i18n/i18n.hpp"
#include "tests/core/i18n/catalogue_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <stdexcept>

namespace telmir {
namespace {

namespace fs = std::filesystem;

HANDLE lock(const fs::path &path) {
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(WindowsLanguage, ACatalogueLockedByAnotherProgramIsNotRead) {
    const test::CatalogueRoot packaged;
    test::write_packaged(packaged.path());
    const test::CatalogueRoot root;
    const fs::path user = root.path() / "language" / "en.json";
    test::write_bytes(user, R"({"strings": {"閉じる": "Close window"}})");
    const HANDLE user_lock = lock(user);
    ASSERT_NE(user_lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Language(root.path(), "en", packaged.path()).text("閉じる"), "Close");
    CloseHandle(user_lock);
    EXPECT_EQ(Language(root.path(), "en", packaged.path()).text("閉じる"), "Close window");

    const HANDLE packaged_lock = lock(packaged.path() / "ru.json");
    ASSERT_NE(packaged_lock, INVALID_HANDLE_VALUE);
    EXPECT_THROW(Language(root.path(), "ja", packaged.path()), std::runtime_error);
    CloseHandle(packaged_lock);
}

} // namespace
} // namespace telmir

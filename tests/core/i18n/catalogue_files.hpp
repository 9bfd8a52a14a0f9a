// The catalogue files of the language tests on every system: data roots with a name in other
// scripts, and a small packaged catalogue set.
#pragma once

#include "tests/support/test_files.hpp"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace telmir::test {

struct CatalogueRoot : TempDir {
    CatalogueRoot() : TempDir("telmir-i18n-言語") {}
};

// A small packaged catalogue set: en lacks the level text, ru is written with CR LF.
inline void write_packaged(const std::filesystem::path &dir) {
    write_bytes(dir / "ja.json", R"({"strings": {"出力テスト": "出力テスト"}})");
    write_bytes(dir / "en.json", R"({
  "comment": "other top-level members are ignored",
  "strings": {
    "出力テスト": "Test OUT",
    "閉じる": "Close",
    "[WAV再解析: {name}]": "[WAV re-analysis: {name}]",
    "RX / audio overrun {count}": "RX / audio overrun {count}"
  }
})");
    write_bytes(dir / "ru.json", "{\r\n  \"strings\": {\r\n    \"出力テスト\": \"Тест OUT\",\r\n"
                                 "    \"閉じる\": \"Закрыть\"\r\n  }\r\n}\r\n");
}

} // namespace telmir::test

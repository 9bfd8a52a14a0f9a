// Screenshots of the audio settings dialog in every language, for looking at it by eye. Runs
// only when TELMIR_SCREENSHOT_DIR names a folder; use a real display server (for example Xvfb
// with QT_QPA_PLATFORM=xcb) so that the platform's fonts are used.
#include "telmir/gui/dialogs/settings_dialog.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include "../window/main_window_fixture.hpp"

namespace telmir::test {
namespace {

TEST(SettingsDialogScreenshot, ThreeLanguages) {
    const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set TELMIR_SCREENSHOT_DIR to write settings_ja.png, settings_en.png, "
                        "settings_ru.png";
    WindowRoot root;
    const std::vector<AudioDevice> devices = {
        {0, "system", "JACK Audio Connection Kit", 2, 2},
        {1, "Line In (USB Audio CODEC)", "ALSA", 2, 0},
        {2, "HDA Intel PCH: ALC3246 Analog (hw:0,0)", "ALSA", 2, 2},
    };
    const Settings cfg{{"input", 1}, {"output", 2}, {"channel", 0}, {"tone", 700}};
    for (const char *code : {"ja", "en", "ru"}) {
        Language language(root.path(), code);
        SettingsDialog dialog(cfg, language, devices);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(200);
        const QString file = folder + QStringLiteral("/settings_%1.png").arg(QLatin1String(code));
        EXPECT_TRUE(dialog.grab().save(file)) << file.toStdString();
    }
}

} // namespace
} // namespace telmir::test

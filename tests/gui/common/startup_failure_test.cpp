// A failure that ends the program before its window exists reaches the user twice: on
// standard error for a terminal, in a box for the desktop.
#include "telmir/gui/common/startup_failure.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace telmir {
namespace {

TEST(StartupFailure, IsWrittenToStandardErrorAndShownInABox) {
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    testing::internal::CaptureStderr();
    report_startup_failure("TELMIR", "Language placeholders do not match");
    // Before the box: what the platform itself may print while showing it comes after.
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written.starts_with("TELMIR: error: Language placeholders do not match\n"))
        << written;
    EXPECT_EQ(shown, QStringLiteral("Language placeholders do not match"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

} // namespace
} // namespace telmir

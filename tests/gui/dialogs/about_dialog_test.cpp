// The About page and the licence dialog: document order, translations, escaping, the licence
// file's BOM and failures, and screenshots for looking at them by eye.
#include "telmir/gui/dialogs/about_dialog.hpp"

#include <fstream>

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "../window/main_window_fixture.hpp"
#include "telmir/gui/common/resources.hpp"
#include "telmir/version.hpp"
#include "tests/support/test_files.hpp"

namespace telmir::test {
namespace {

TEST(AboutPage, HtmlEscapingCoversTheFiveCharacters) {
    EXPECT_EQ(html_escaped(QStringLiteral("a<b>&\"c\"'d' テキスト")),
              QStringLiteral("a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39; テキスト"));
}

// Elements in the page's order; translated ones go through the translation and are escaped,
// the fixed ones are left alone.
TEST(AboutPage, ElementsInOrderWithTranslatedTextsEscaped) {
    // This translation marks its result with characters that need escaping and keeps the first
    // three characters of the source. A source that begins with 世界遺 must therefore reach the page
    // as &lt;T&amp;&gt;世界遺, while text that skipped the translation or the escaping would not
    // match.
    const QString html = about_html([](std::string_view source) {
        return QStringLiteral("<T&>") +
               QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())).left(3);
    });
    const QStringList order = {
        QStringLiteral(
            "<p align=\"center\"><img src=\"telmir-icon\" width=\"72\" height=\"72\"></p>"),
        QStringLiteral("<h2>TELMIR — SAQ 17.2 kHz Receiver</h2>"),
        // The one place the tests spell the version: project(VERSION) in CMakeLists.txt.
        QStringLiteral("<p>Version 0.93</p>"),
        QStringLiteral("<p>&lt;T&amp;&gt;TEL</p>"),
        QStringLiteral("<h3>&lt;T&amp;&gt;世界遺</h3>"),
        QStringLiteral("<p>&lt;T&amp;&gt;スウェ</p>"),
        QStringLiteral("<p><a href=\"https://grimeton.org/\">https://grimeton.org/</a><br>"),
        QStringLiteral("<h3>&lt;T&amp;&gt;SAQ</h3>"),
        QStringLiteral("<p>&lt;T&amp;&gt;ウィン</p>"),
        QStringLiteral("<h3>&lt;T&amp;&gt;著作権</h3>"),
        QStringLiteral("<p>Copyright © 2026 Brevorn</p>"),
        QStringLiteral("<h3>&lt;T&amp;&gt;ライセ</h3>"),
        QStringLiteral("<p>&lt;T&amp;&gt;TEL</p>"),
        QStringLiteral("<p>&lt;T&amp;&gt;本ソフ</p>"),
        QStringLiteral("<p>&lt;T&amp;&gt;非公式</p>"),
    };
    qsizetype at = 0;
    // Each search starts where the previous match ended, which enforces the order and lets the
    // repeated TEL paragraph match a later place the second time. Text between two elements is
    // allowed, such as the rest of the link paragraph after its <br>.
    for (const QString &element : order) {
        const qsizetype found = html.indexOf(element, at);
        // A missing element gives -1, below any value of at; the assertion stops here because the
        // next search would otherwise start from a meaningless position.
        ASSERT_GE(found, at) << element.toStdString() << "\nin\n" << html.toStdString();
        at = found + element.size();
    }
    EXPECT_EQ(at, html.size()) << "nothing after the last element";
}

TEST(LicenseText, ReadAsUtf8WithoutALeadingBom) {
    WindowRoot root;
    const auto path = root.path() / "LICENSE.md";
    const QString file = QString::fromStdString(path.string());
    // EF BB BF is the UTF-8 BOM and C3 A9 is é. A hex escape swallows every hex digit after it, so
    // the character that follows each one here has to be something else, such as # or a space.
    write_bytes(path, "\xEF\xBB\xBF# Licence\n\nText \xC3\xA9\n");
    EXPECT_EQ(license_markdown(file), QStringLiteral("# Licence\n\nText é\n"));
    // Only a BOM at offset 0 is dropped. This one comes after the ten bytes of the first line, so
    // it is text and stays as U+FEFF.
    write_bytes(path, "# Licence\n\xEF\xBB\xBF inside stays\n");
    EXPECT_EQ(license_markdown(file), QStringLiteral("# Licence\n\uFEFF inside stays\n"));
    // FF and FE occur nowhere in valid UTF-8. The reader must throw and not put replacement
    // characters into the licence.
    write_bytes(path, "# Licence \xFF\xFE broken\n");
    EXPECT_THROW(license_markdown(file), std::runtime_error);
    EXPECT_THROW(license_markdown(QString::fromStdString((root.path() / "none.md").string())),
                 std::runtime_error);
    EXPECT_FALSE(license_markdown(license_path()).isEmpty()) << "the packaged licence";
}

// A FIFO or a device in the licence's place is refused at once: the window never waits on it
// and never reads a device without end.
TEST(LicenseText, SpecialFilesAreRefusedAtOnce) {
    WindowRoot root;
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // reader that simply opened the path would hang the test.
    const auto fifo = root.path() / "LICENSE.md";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The device covers the other half: /dev/zero opens at once but never reports an end of file.
    for (const std::filesystem::path &path : {fifo, std::filesystem::path("/dev/zero")}) {
        try {
            license_markdown(QString::fromStdString(path.string()));
            ADD_FAILURE() << "read " << path;
        } catch (const std::runtime_error &error) {
            // The message is checked as well as the type, since bad UTF-8 and a missing file raise
            // std::runtime_error too.
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
                << error.what();
        }
    }
}

// The About dialog in each language: title, size, buttons, page texts; the licence dialog opens
// over it and returns to it. Screenshots when TELMIR_SCREENSHOT_DIR names a folder.
TEST(AboutDialog, ThreeLanguagesWithTheLicenceOverIt) {
    struct Language {
        const char *code;
        QString title;
        QString license_button;
        QString close_button;
        QString heading; // the station heading in this language
    };
    const Language languages[] = {
        {"ja", QStringLiteral("TELMIRについて"), QStringLiteral("共通ライセンス全文"),
         QStringLiteral("閉じる"), QStringLiteral("世界遺産のヴァールベリ無線局（SAQ）について")},
        {"en", QStringLiteral("About TELMIR"), QStringLiteral("Full common license text"),
         QStringLiteral("Close"),
         QStringLiteral("About the Varberg Radio Station (SAQ), a World Heritage Site")},
        {"ru",
         QStringLiteral("О программе TELMIR"),
         QStringLiteral("Полный текст общей лицензии"),
         QStringLiteral("Закрыть"),
         {}},
    };
    const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
    WindowRoot root;
    auto w = root.open();
    for (const Language &l : languages) {
        SCOPED_TRACE(l.code);
        // One window serves all languages, so each round also shows that the dialog follows a
        // language changed while the window is open.
        w->change_language(l.code);
        bool license_seen = false;
        // Set before about() is called below, because the test only gets control back from that
        // call when the dialog has closed.
        when_modal<QDialog>([&](QDialog &about) {
            EXPECT_EQ(about.windowTitle(), l.title);
            EXPECT_EQ(about.size(), QSize(580, 540));
            auto *page = about.findChild<QTextBrowser *>(QStringLiteral("about_page"));
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->openExternalLinks());
            // The page names its image telmir-icon in the HTML; the document must resolve that
            // name itself, or the page would show a broken image.
            EXPECT_FALSE(page->document()
                             ->resource(QTextDocument::ImageResource, QUrl("telmir-icon"))
                             .isNull());
            const QString text = page->toPlainText();
            EXPECT_TRUE(text.contains(QStringLiteral("TELMIR — SAQ 17.2 kHz Receiver")));
            EXPECT_TRUE(text.contains(QStringLiteral("Version %1").arg(telmir::VERSION)));
            EXPECT_TRUE(text.contains(QStringLiteral("https://whc.unesco.org/en/list/1134")));
            // A language listed without a heading skips this check.
            if (!l.heading.isEmpty()) {
                EXPECT_TRUE(text.contains(l.heading)) << text.toStdString();
            }
            auto *license = about.findChild<QPushButton *>(QStringLiteral("license_button"));
            auto *close = about.findChild<QPushButton *>(QStringLiteral("close_button"));
            ASSERT_TRUE(license && close);
            EXPECT_EQ(license->text(), l.license_button);
            EXPECT_EQ(close->text(), l.close_button);
            EXPECT_LT(license->x(), close->x());
            if (!folder.isEmpty()) {
                // Runs the event loop for 100 ms so that pending layout and paint work is done
                // before the grab.
                QTest::qWait(100);
                about.grab().save(folder +
                                  QStringLiteral("/about_%1.png").arg(QLatin1String(l.code)));
            }
            // Set before license->click(), which opens the licence dialog; this handler then runs
            // while the outer one is still inside that click, so its references to the outer
            // locals hold.
            when_modal<QDialog>([&](QDialog &licence) {
                license_seen = true;
                EXPECT_EQ(licence.parentWidget(), &about);
                EXPECT_EQ(licence.size(), QSize(700, 600));
                auto *shown = licence.findChild<QTextBrowser *>(QStringLiteral("license_text"));
                ASSERT_NE(shown, nullptr);
                // The shown text begins with these words, so neither a BOM nor a raw Markdown #
                // comes first.
                EXPECT_TRUE(shown->toPlainText().startsWith(QStringLiteral("TELMIR licence")));
                auto *done = licence.findChild<QPushButton *>(QStringLiteral("close_button"));
                ASSERT_NE(done, nullptr);
                EXPECT_EQ(done->text(), l.close_button);
                if (!folder.isEmpty()) {
                    QTest::qWait(100);
                    licence.grab().save(
                        folder + QStringLiteral("/license_%1.png").arg(QLatin1String(l.code)));
                }
                // Clicked before the next handler is set, so that handler is meant for About and
                // not for this dialog. It copies the pointer close because it may run after the
                // handler that declared close has returned.
                done->click();
                // Back at the About dialog, which the next click closes.
                when_modal<QDialog>([close](QDialog &) { close->click(); });
            });
            license->click();
        });
        w->about();
        // Expectations inside a handler that never ran would pass unnoticed; this flag shows that
        // the inner one was reached.
        EXPECT_TRUE(license_seen);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A licence that cannot be shown opens no dialog: the caller stays as it was, and the window
// reports the failure.
TEST(AboutDialog, UnreadableLicenceOpensNothing) {
    WindowRoot root;
    auto w = root.open();
    const auto path = root.path() / "LICENSE.md";
    // C0 can never occur in valid UTF-8, so reading fails after the file has been found.
    write_bytes(path, "not \xC0 UTF-8");
    // Declared after w, so it is destroyed first and leaves its parent's child list; the parent
    // would otherwise delete an object on the stack.
    QDialog over(w.get());
    EXPECT_THROW(w->show_license(&over, QString::fromStdString(path.string())), std::runtime_error);
    // The search covers all descendants, so a licence dialog created before the failure and left
    // behind under over would be found.
    EXPECT_TRUE(over.findChildren<QDialog *>().isEmpty());
}

} // namespace
} // namespace telmir::test

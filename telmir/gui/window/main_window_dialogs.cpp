// The dialogs reached from the menus.
#include "telmir/gui/window/main_window.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "telmir/audio/devices.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/common/resources.hpp"
#include "telmir/gui/dialogs/about_dialog.hpp"
#include "telmir/gui/dialogs/settings_dialog.hpp"

namespace telmir {

namespace {

// Starting sizes only: they go to resize, so the user can still stretch the dialogs.
constexpr int ABOUT_WIDTH = 580;
constexpr int ABOUT_HEIGHT = 540;
constexpr int LICENSE_WIDTH = 700;
constexpr int LICENSE_HEIGHT = 600;

} // namespace

// Edits cfg through a modal dialog, then applies the result to the running audio. Cancelling
// returns before cfg, the pipeline or the streams are touched.
void MainWindow::audio_settings() {
    // Declared outside the try so that the catch covers only listing the devices and building the
    // dialog, not exec.
    std::unique_ptr<SettingsDialog> dialog;
    try {
        dialog = std::make_unique<SettingsDialog>(cfg, i18n, list_devices(), this);
    } catch (const std::exception &error) {
        warning("デバイス一覧", QString::fromUtf8(error.what()));
        return;
    }
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Read before store_values overwrites them in cfg, since the comparisons below need the old
    // choices. Two empty optionals compare equal, so a device left unset counts as unchanged.
    const std::optional<int> input = stored(cfg, keys::INPUT);
    const std::optional<int> output = stored(cfg, keys::OUTPUT);
    const int channel = stored(cfg, keys::CHANNEL);
    dialog->store_values(cfg);
    audio.channel = stored(cfg, keys::CHANNEL);
    pipeline.set_tone(stored(cfg, keys::TONE));
    // Saved before a stream is reopened, so a device that fails to open does not lose the choice.
    save_settings(cfg, root);
    // Only what changed is opened again: a new tone alone leaves the streams, and a recording
    // played as input, running.
    const bool receiving = input_stream || input_file;
    // With input and channel unchanged and output going from 5 to 7, only _restart_output runs. If
    // the input changes too, start_audio runs alone.
    if (!receiving || stored(cfg, keys::INPUT) != input || stored(cfg, keys::CHANNEL) != channel)
        start_audio();
    else if (stored(cfg, keys::OUTPUT) != output)
        _restart_output();
}

void MainWindow::about() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr_text("TELMIRについて"));
    dialog.resize(ABOUT_WIDTH, ABOUT_HEIGHT);
    // Widgets made without a parent are adopted by the dialog through its layout and destroyed
    // with it.
    auto *layout = new QVBoxLayout(&dialog);
    auto *page = new QTextBrowser;
    page->setObjectName(QStringLiteral("about_page"));
    page->setOpenExternalLinks(true);
    // A missing image leaves the page without it, complete otherwise.
    page->document()->addResource(QTextDocument::ImageResource,
                                  QUrl(QString::fromLatin1(ABOUT_ICON_URL)),
                                  QImage(asset_path(QStringLiteral("telmir.png"))));
    page->setHtml(about_html([this](std::string_view source) { return tr_text(source); }));
    layout->addWidget(page);
    auto *buttons = new QHBoxLayout;
    auto *license = new QPushButton(tr_text("共通ライセンス全文"));
    license->setObjectName(QStringLiteral("license_button"));
    auto *close = new QPushButton(tr_text("閉じる"));
    close->setObjectName(QStringLiteral("close_button"));
    buttons->addWidget(license);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // exec is still running when this fires, so the captured dialog is alive, and the licence
    // opens over it rather than over the main window.
    connect(license, &QPushButton::clicked, &dialog,
            [this, &dialog] { _guarded([this, &dialog] { show_license(&dialog); }); });
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}

// A null over falls back to the main window and an empty path to license_path(). Returns only once
// the dialog is closed.
void MainWindow::show_license(QWidget *over, const QString &path) {
    // Read first: a licence that cannot be shown opens no dialog at all.
    const QString markdown = license_markdown(path.isEmpty() ? license_path() : path);
    QDialog dialog(over != nullptr ? over : this);
    dialog.setWindowTitle(QStringLiteral("TELMIR License (GNU GPL 3.0 or later)"));
    dialog.resize(LICENSE_WIDTH, LICENSE_HEIGHT);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QTextBrowser;
    text->setObjectName(QStringLiteral("license_text"));
    text->setMarkdown(markdown);
    layout->addWidget(text);
    auto *close = new QPushButton(tr_text("閉じる"));
    close->setObjectName(QStringLiteral("close_button"));
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}

} // namespace telmir

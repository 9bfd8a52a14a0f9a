// The Language menu and showing the running window in another language.
#include "telmir/gui/window/main_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include "telmir/core/io/settings_table.hpp"

namespace telmir {

void MainWindow::_build_language_menu() {
    language_menu = new QMenu(QStringLiteral("Language"), this);
    menuBar()->insertMenu(help_menu->menuAction(), language_menu);
    language_group = new QActionGroup(this);
    language_group->setExclusive(true);
    language_actions.clear();
    for (const LanguageInfo &language : LANGUAGES) {
        const std::string code(language.code);
        QAction *action = language_menu->addAction(
            QString::fromUtf8(language.name.data(), static_cast<qsizetype>(language.name.size())));
        action->setCheckable(true);
        action->setData(QString::fromStdString(code));
        language_group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, code] { _guarded([this, &code] { change_language(code); }); });
        language_actions.emplace_back(code, action);
    }
}

// Texts the window sets itself are left out; everything else is captured in its source form.
void MainWindow::_capture_bindings() {
    const QSet<const QObject *> exclude{
        status,          level,      rec,   gaintext,  speedtext,     volume_text,
        frequency_label, wave_title, meter, utc_clock, measured_speed};
    _bindings = widget_bindings(this, exclude);
}

void MainWindow::retranslate() {
    for (const Binding &binding : _bindings)
        binding.apply(tr_text(binding.source.toStdString()));
    status->setText(_stored_status_text());
    refresh_level();
    refresh_tuning_labels();
    _retranslate_band_view();
    refresh_decoder_state();
    rec->setText(recorder ? QStringLiteral("■ STOP") : QStringLiteral("● REC"));
    // Setting the check marks triggers no action, so this cannot recurse.
    for (const auto &[code, action] : language_actions)
        action->setChecked(code == i18n.code());
    statusBar()->clearMessage();
}

void MainWindow::change_language(std::string_view code) {
    i18n.select(code);
    store(cfg, keys::LANGUAGE, i18n.code());
    retranslate();
    save_settings(cfg, root);
}

} // namespace telmir

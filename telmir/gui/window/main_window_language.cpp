// The Language menu and showing the running window in another language.
#include "telmir/gui/window/main_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/common/mnemonics.hpp"
#include "telmir/gui/common/qt_translations.hpp"
#include "telmir/gui/widgets/readout.hpp"

namespace telmir {

namespace {

// The record button's tooltip; the button's text is never translated, its tooltip is.
constexpr std::string_view REC_TIP = tr_source(
    "入力をそのままWAVファイルに録音します（recdataフォルダー）。Ctrl+Rでも開始・停止します。");

} // namespace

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

// The mnemonic letter of each menu and entry, by its source text.
void MainWindow::_set_mnemonic_hints() {
    static const std::pair<std::string_view, char> HINTS[] = {
        {"ファイル", 'F'},
        {"録音ファイルを開く", 'O'},
        {"recdataフォルダーを開く", 'D'},
        {"録音を入力として再生…", 'P'},
        {"サウンドカード入力に戻す", 'B'},
        {"デコード文を保存…", 'S'},
        {"デコード表示をクリア", 'C'},
        {"終了", 'X'},
        {"設定", 'S'},
        {"Audio IN / Audio OUT 設定", 'A'},
        {"ウォーターフォールを表示", 'W'},
        {"スペクトラム", 'P'},
        {"平均", 'A'},
        {"ピークホールド", 'H'},
        {"分解能", 'R'},
        {"レベル範囲", 'L'},
        {"入力の種類", 'I'},
        {"アンテナ（VLF 16.5–17.9 kHz）", 'A'},
        {"受信機の音声（200–3000 Hz）", 'R'},
        {"Language", 'L'},
        {"日本語", 'J'},
        {"English", 'E'},
        {"Русский", 'R'},
        {"ヘルプ", 'H'},
        {"バージョンアップ（ZIP指定）", 'U'},
        {"TELMIRについて", 'A'},
    };
    QList<QAction *> actions = menuBar()->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->menu() != nullptr)
            actions += actions[i]->menu()->actions(); // and the entries of submenus in turn
    }
    for (QAction *action : actions) {
        for (const auto &[source, letter] : HINTS) {
            if (action->text() == QString::fromUtf8(source.data(), source.size()))
                set_mnemonic_hint(action, letter);
        }
    }
    // F10 opens the menus, as on most desktops.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this, [this] {
        if (!menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().front());
    });
}

// Texts the window sets itself are left out; everything else is captured in its source form.
void MainWindow::_capture_bindings() {
    QSet<const QObject *> exclude{status,        level,           rec,        gaintext, speedtext,
                                  volume_text,   frequency_label, wave_title, meter,    utc_clock,
                                  measured_speed};
    // The spectrum menu's choices are figures in the language's units, written by
    // _retranslate_spectrum_menu.
    for (const auto *actions : {&_average_actions, &_length_actions, &_range_actions}) {
        for (const QAction *action : *actions)
            exclude.insert(action);
    }
    _bindings = widget_bindings(this, exclude);
}

void MainWindow::retranslate() {
    // Qt's own texts too: the file dialogs, the context menus and the standard buttons.
    use_qt_translations(i18n.code());
    for (const Binding &binding : _bindings)
        binding.apply(tr_text(binding.source.toStdString()));
    status->setText(_stored_status_text());
    // The figures take their widths in the new language's words.
    for (QLabel *readout : {level, meter, utc_clock, measured_speed})
        release_readout(*readout);
    refresh_level();
    refresh_tuning_labels();
    _retranslate_band_view();
    refresh_decoder_state();
    rec->setText(recorder ? QStringLiteral("■ STOP") : QStringLiteral("● REC"));
    rec->setToolTip(tr_text(REC_TIP));
    // Setting the check marks triggers no action, so this cannot recurse.
    for (const auto &[code, action] : language_actions)
        action->setChecked(code == i18n.code());
    _retranslate_spectrum_menu();
    assign_mnemonics(*menuBar());
    statusBar()->clearMessage();
}

void MainWindow::change_language(std::string_view code) {
    i18n.select(code);
    store(cfg, keys::LANGUAGE, i18n.code());
    retranslate();
    save_settings(cfg, root);
}

} // namespace telmir

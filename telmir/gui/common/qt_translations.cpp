#include "telmir/gui/common/qt_translations.hpp"

#include <memory>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>

namespace telmir {

namespace {

// GUI thread: the translation installed now, if any.
std::unique_ptr<QTranslator> &installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool use_qt_translations(std::string_view code) {
    std::unique_ptr<QTranslator> &current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QString name = QStringLiteral("qtbase_") + QString::fromLatin1(code.data(), code.size());
    if (code != "en" &&
        translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        current = std::move(translator);
    }
    // Delivered now, so that the change reaches the widgets there are and no box made later:
    // a message box would otherwise give its relabelled buttons Qt's own texts again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return current != nullptr;
}

} // namespace telmir

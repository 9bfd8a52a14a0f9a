// Tooltips wrapped to a readable width: a long plain-text tooltip otherwise shows as one line
// that can run wider than the window.
#pragma once

#include <QObject>

namespace telmir {

// Installed on the application, it shows each long plain-text tooltip as word-wrapped rich
// text instead; the widgets keep their plain tooltip text.
class WrappedToolTips : public QObject {
    Q_OBJECT

public:
    static constexpr int WRAP_FROM_CHARS = 60; // shorter tooltips stay on one line

    explicit WrappedToolTips(QObject *parent = nullptr);

    // The rich text shown for a plain tooltip: escaped and wrapped in a paragraph.
    static QString wrapped(const QString &plain);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace telmir

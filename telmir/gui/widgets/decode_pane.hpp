// The decoded text as the listener reads it while more arrives.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>

class QAction;

namespace telmir {

// A read-only text pane that new text joins at its end without disturbing the reader: a
// selection and the scroll position stay as they are, and the view follows the end only while
// it shows the end. It takes the keyboard focus by Tab, so the text can be selected and copied
// from the keyboard. Its context menu adds the owner's entries (Save As…, Clear) to the usual
// Copy and Select All. A short note in the corner says what the decoder is doing while it has
// no text to give yet.
class DecodePane : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit DecodePane(QWidget *parent = nullptr);

    // Adds `text` at the end, as it is (no line break of its own).
    void append_text(const QString &text);
    // Whether the view shows the last line (then new text scrolls into view).
    bool at_end() const;

    // The note in the corner; empty for none.
    void set_note(const QString &note);
    const QString &note() const noexcept { return _note; }

    // Entries the context menu shows after the standard ones, owned by the owner.
    QList<QAction *> context_actions;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString _note;
};

} // namespace telmir

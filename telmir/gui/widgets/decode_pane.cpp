/*
 * Appends decoder output to a plain text view and paints a corner note over it. Appending saves
 * the scroll state before the insert and applies it afterwards; the note stays outside the
 * document, so it is never selected or copied.
 */
#include "telmir/gui/widgets/decode_pane.hpp"

#include <memory>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>

namespace telmir {

namespace {

constexpr int NOTE_MARGIN_PX = 6;
const QColor NOTE_COLOUR(0x6b, 0x7c, 0x8c);

} // namespace

DecodePane::DecodePane(QWidget *parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // Read-only panes take no focus by default; this one is read from the keyboard too.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}

bool DecodePane::at_end() const {
    const QScrollBar *bar = verticalScrollBar();
    // Text that fits leaves value and maximum both at 0, which counts as the end.
    return bar->value() >= bar->maximum();
}

void DecodePane::append_text(const QString &text) {
    if (text.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    // Read before the insert raises the maximum: at 40 of 40, three more lines give 43, and a
    // later test would stop following.
    const bool follow = at_end();
    const int kept = bar->value();
    // A cursor of its own: the reader's cursor, and with it a selection, stays where it is.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    bar->setValue(follow ? bar->maximum() : kept);
}

void DecodePane::set_note(const QString &note) {
    if (note == _note)
        return;
    _note = note;
    // The note is painted on the viewport, a widget of its own, so that is what must repaint.
    viewport()->update();
}

void DecodePane::contextMenuEvent(QContextMenuEvent *event) {
    // The caller owns this menu; deleting it leaves context_actions alive, as addActions takes no
    // ownership.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addActions(context_actions);
    menu->exec(event->globalPos());
}

void DecodePane::paintEvent(QPaintEvent *event) {
    QPlainTextEdit::paintEvent(event);
    if (_note.isEmpty())
        return;
    QPainter painter(viewport());
    QFont font = painter.font();
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(NOTE_COLOUR);
    const QRect area = viewport()->rect().adjusted(NOTE_MARGIN_PX, NOTE_MARGIN_PX, -NOTE_MARGIN_PX,
                                                   -NOTE_MARGIN_PX);
    painter.drawText(area, Qt::AlignRight | Qt::AlignBottom, _note);
}

} // namespace telmir

// Where the window opens and how large: fitted to the screen it opens on, and as the user left
// it last time.
#include "telmir/gui/window/main_window.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>

#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/widgets/theme.hpp"

namespace telmir {

namespace {

// The window's size before it learns anything of the screen.
constexpr QSize DEFAULT_SIZE(1120, 800);
// Room a window manager's frame takes beside and above the window's own area: a title bar of
// up to 36 pixels and borders of up to 4.
constexpr QSize FRAME(8, 40);

QRect available_room(const QPoint &near) {
    const QScreen *screen = QGuiApplication::screenAt(near);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), DEFAULT_SIZE);
}

bool on_some_screen(const QRect &frame) {
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&frame](const QScreen *screen) {
        // At least its title bar's worth must be reachable to drag it back.
        return screen->availableGeometry().intersected(frame).height() >= FRAME.height() &&
               screen->availableGeometry().intersected(frame).width() >= 100;
    });
}

} // namespace

QRect window_placement(const QRect &available, const QSize &minimum,
                       const std::optional<QRect> &stored) {
    const QSize room = (available.size() - FRAME).expandedTo(minimum);
    QSize size = stored ? stored->size() : DEFAULT_SIZE;
    size = size.boundedTo(room).expandedTo(minimum);
    // The client area's place, under the title bar: the stored one, or centred in the room.
    const QPoint centred =
        available.topLeft() + QPoint(std::max(0, (available.width() - size.width()) / 2),
                                     std::max(0, (available.height() - size.height()) / 2));
    const QPoint at = stored ? stored->topLeft() : centred;
    return {at, size};
}

void MainWindow::_place_window() {
    std::optional<QRect> stored_rect;
    const int width = stored(cfg, keys::WINDOW_WIDTH);
    const int height = stored(cfg, keys::WINDOW_HEIGHT);
    if (width > 0 && height > 0)
        stored_rect =
            QRect(stored(cfg, keys::WINDOW_X), stored(cfg, keys::WINDOW_Y), width, height);
    const QRect room = available_room(stored_rect ? stored_rect->center() : QPoint(0, 0));
    ensurePolished(); // the style sheet's sizes are part of the minimum
    // The artwork's gap follows the width (ReceiverBackground) and is no part of the minimum.
    QSize minimum = minimumSizeHint().expandedTo(minimumSize());
    if (const auto *background = qobject_cast<ReceiverBackground *>(centralWidget());
        background != nullptr && background->art_gap != nullptr)
        minimum.rwidth() -= background->art_gap->sizeHint().width();
    const QRect placed = window_placement(room, minimum, stored_rect);
    resize(placed.size());
    // A place on no screen any more (a monitor unplugged) is left to the window manager.
    if (stored_rect && cfg.find(keys::WINDOW_X.name) != nullptr && on_some_screen(placed))
        move(placed.topLeft());
    if (stored(cfg, keys::WINDOW_MAXIMIZED))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::_store_geometry() {
    // A window never shown has no place of the user's to keep.
    if (!_shown)
        return;
    // Maximised, the size kept is the one it returns to.
    const QRect normal =
        isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry();
    store(cfg, keys::WINDOW_X, normal.x());
    store(cfg, keys::WINDOW_Y, normal.y());
    store(cfg, keys::WINDOW_WIDTH, normal.width());
    store(cfg, keys::WINDOW_HEIGHT, normal.height());
    store(cfg, keys::WINDOW_MAXIMIZED, isMaximized());
}

void MainWindow::showEvent(QShowEvent *event) {
    _shown = true;
    QMainWindow::showEvent(event);
}

} // namespace telmir

#include "telmir/gui/common/single_instance.hpp"

#include <cstdio>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/settings_table.hpp"

namespace telmir {

namespace {

constexpr char RAISE_REQUEST[] = "raise\n";
constexpr char RAISED_ANSWER[] = "raised\n";
constexpr int NOTICE_MS = 20000;

QString qt_path(const std::filesystem::path &path) {
    return QString::fromStdU16String(path.u16string());
}

std::filesystem::path canonical_or_given(const std::filesystem::path &root) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(root, error);
    return error ? root : canonical;
}

// Brings a window to the front the way a user's click on it in the task bar would.
void bring_forward(QWidget &window) {
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

SingleInstance::SingleInstance(const std::filesystem::path &root, QObject *parent)
    : QObject(parent), _lock(qt_path(root / "config" / "telmir.lock")), _name(server_name(root)) {
    // Only a lock whose process has ended is taken over, however old it is.
    _lock.setStaleLockTime(0);
    if (_lock.tryLock(0)) {
        _primary = true;
        return;
    }
    // A folder that takes no lock file at all takes no transcript or settings either.
    _primary = _lock.error() != QLockFile::LockFailedError;
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::server_name(const std::filesystem::path &root) {
    const QByteArray path = qt_path(canonical_or_given(root)).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("telmir-") + QString::fromLatin1(digest.left(24));
}

bool SingleInstance::raise_running(int timeout_ms) const {
    QLocalSocket socket;
    socket.connectToServer(_name);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(RAISE_REQUEST);
    if (!socket.waitForBytesWritten(timeout_ms))
        return false;
    while (socket.bytesAvailable() < static_cast<qint64>(sizeof RAISED_ANSWER - 1)) {
        if (!socket.waitForReadyRead(timeout_ms))
            return false;
    }
    return socket.readAll() == QByteArray(RAISED_ANSWER);
}

void SingleInstance::serve(QWidget &window) {
    _server = new QLocalServer(this);
    // A socket left by a receiver that ended without closing it would refuse the name.
    QLocalServer::removeServer(_name);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_name))
        return; // a second start then says that one runs, without raising it
    connect(_server, &QLocalServer::newConnection, this, [this, &window] {
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, &window] {
                if (!socket->readAll().contains('\n'))
                    return;
                bring_forward(window);
                emit raiseRequested();
                socket->write(RAISED_ANSWER);
                socket->flush();
            });
        }
    });
}

QString already_running_text(const std::filesystem::path &root) {
    std::string code = "ja";
    try {
        code = stored(read_settings_file(root).settings, keys::LANGUAGE);
    } catch (const std::exception &) {
        // The default language then.
    }
    try {
        const Language language(root, code);
        return QString::fromStdString(
            language.text("TELMIRはこのデータフォルダーで既に動いています: {name}",
                          {{"name", canonical_or_given(root).string()}}));
    } catch (const std::exception &) {
        return QStringLiteral("TELMIR is already running on the data folder ") +
               qt_path(canonical_or_given(root));
    }
}

int defer_to_running(const SingleInstance &instance, const std::filesystem::path &root,
                     std::string_view program) {
    const bool raised = instance.raise_running();
    const QString text = already_running_text(root);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!raised) {
        // The running one is still starting, or cannot be reached: the user is told here.
        QMessageBox box(QMessageBox::Information, QStringLiteral("TELMIR"), text, QMessageBox::Ok);
        QTimer::singleShot(NOTICE_MS, &box, &QMessageBox::accept);
        box.exec();
    }
    return 0;
}

} // namespace telmir

// One receiver per data folder: a second start brings the running window forward instead of
// writing the same transcript and settings beside it.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace telmir {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Takes the lock of the data folder `root` (config/telmir.lock), held while this object
    // lives. A lock left by a process that has ended is taken over. A folder where no lock can
    // be made at all (a read-only one) is run without one: nothing can be written there anyway.
    explicit SingleInstance(const std::filesystem::path &root, QObject *parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Whether this process is to run the receiver on the folder.
    bool primary() const noexcept { return _primary; }

    // A second start: asks the running receiver to bring its window forward and waits up to
    // `timeout_ms` for its answer; false when it did not answer (it may still be starting).
    bool raise_running(int timeout_ms = 3000) const;

    // The receiver: from now on each request of a second start brings `window` forward (shown,
    // raised and activated) and emits raiseRequested.
    void serve(QWidget &window);

    // The local socket name of the receiver on a folder, the same for every start on it.
    static QString server_name(const std::filesystem::path &root);

signals:
    void raiseRequested();

private:
    QLockFile _lock;
    QString _name;
    bool _primary = false;
    QLocalServer *_server = nullptr;
};

// The text a second start shows on standard error and in its box, in the folder's language.
QString already_running_text(const std::filesystem::path &root);

// A second start on `root`: brings the running receiver forward, says on standard error that
// one runs, and, when the running one did not answer, says so in a box as well (it closes by
// itself after a while). Returns the exit code, 0.
int defer_to_running(const SingleInstance &instance, const std::filesystem::path &root,
                     std::string_view program);

} // namespace telmir

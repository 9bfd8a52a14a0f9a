#include "telmir/gui/common/startup_failure.hpp"

#include <cstdio>

#include <QMessageBox>
#include <QString>

#include <fmt/format.h>

namespace telmir {

void report_startup_failure(std::string_view program, std::string_view message) {
    fmt::print(stderr, "{}: error: {}\n", program, message);
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TELMIR"),
                    QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace telmir

#include "telmir/gui/common/startup_failure.hpp"

#include <cstdio>
#include <exception>

#include <QMessageBox>
#include <QString>

#include <fmt/format.h>

#include "telmir/gui/common/termination_close.hpp"

namespace telmir {

void report_startup_failure(std::string_view program, std::string_view message) {
    try {
        fmt::print(stderr, "{}: error: {}\n", program, message);
        std::fflush(stderr);
    } catch (const std::exception &) {
        // A full or closed standard error must not keep the box from showing.
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TELMIR"),
                    QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                    QMessageBox::Ok);
    // A logout or a closed terminal ends the program instead of leaving it waiting here.
    reject_on_termination_request(box);
    box.exec();
}

} // namespace telmir

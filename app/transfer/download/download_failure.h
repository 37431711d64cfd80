// The code and message a download task reports for a failure of its sink or
// its output: the system's error number for a std::system_error
// (std::filesystem::filesystem_error included), no code otherwise.
#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <system_error>

namespace download_failure {

struct Failure {
    std::optional<QString> code;
    QString message;
};

inline Failure describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &e) {
        return {QString::number(e.code().value()), QString::fromLocal8Bit(e.what())};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    } catch (...) {
        return {std::nullopt, QStringLiteral("unknown failure")};
    }
}

} // namespace download_failure

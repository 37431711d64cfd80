#include "app/common/string_path_extension.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// What lies at the path, links followed; not_found for nothing (or a link
// that leads nowhere). Runs off the event loop: a stat can stall on a
// network share.
QCoro::Task<fs::file_type> entryType(QString path) {
    const QByteArray encoded = QFile::encodeName(StringPathExtension::nativePath(path));
    // The worker only reports; the error is raised back here on the loop
    // (an exception thrown on the worker would reach us wrapped).
    auto query = [encoded]() -> std::pair<fs::file_type, std::error_code> {
        std::error_code error;
        const fs::file_status status = fs::status(fs::path(encoded.toStdString()), error);
        return {status.type(), error};
    };
    QFuture<std::pair<fs::file_type, std::error_code>> future = QtConcurrent::run(query);
    const auto [type, error] = co_await future;
    if (type == fs::file_type::not_found) {
        co_return fs::file_type::not_found;
    }
    if (error) {
        if (error == std::errc::too_many_symbolic_link_levels) {
            co_return fs::file_type::not_found; // a loop of links leads nowhere
        }
        throw fs::filesystem_error("cannot read the type of the entry", fs::path(encoded.toStdString()), error);
    }
    co_return type;
}

} // namespace

namespace StringPathExtension {

QString nativePath(const QString &path) {
#ifdef Q_OS_WIN
    return path;
#else
    QString native = path;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return native;
#endif
}

QCoro::Task<bool> isExistContent(QString path) {
    const fs::file_type type = co_await entryType(std::move(path));
    co_return type != fs::file_type::not_found && type != fs::file_type::none;
}

QCoro::Task<bool> isFile(QString path) {
    const fs::file_type type = co_await entryType(std::move(path));
    co_return type == fs::file_type::regular;
}

QCoro::Task<bool> isDirectory(QString path) {
    const fs::file_type type = co_await entryType(std::move(path));
    co_return type == fs::file_type::directory;
}

} // namespace StringPathExtension

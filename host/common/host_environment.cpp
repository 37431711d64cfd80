#include "host/common/host_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#ifndef PELLANDOR_HOST_APP_VERSION
#define PELLANDOR_HOST_APP_VERSION "3.0.0.2"
#endif

namespace host_env {

QString applicationVersion() {
    return QStringLiteral(PELLANDOR_HOST_APP_VERSION);
}

} // namespace host_env

HostPaths HostPaths::fromEnvironment() {
    HostPaths paths;
    const QString root = qEnvironmentVariable(host_env::kSandbox);
    if (!root.isEmpty()) {
        paths._root = QDir(root).absolutePath();
    }
    return paths;
}

HostPaths HostPaths::underRoot(const QString &root) {
    HostPaths paths;
    paths._root = QDir(root).absolutePath();
    return paths;
}

QString HostPaths::configFolder() const {
    if (_root) {
        return *_root + QStringLiteral("/config");
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/pellandor");
}

QString HostPaths::cacheFolder() const {
    if (_root) {
        return *_root + QStringLiteral("/cache");
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/pellandor");
}

QString HostPaths::runtimeFolder() const {
    if (_root) {
        return *_root + QStringLiteral("/run");
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/pellandor");
    }
    return QStringLiteral("/tmp/pellandor-%1").arg(::getuid());
}

std::optional<QString> HostPaths::specialFolder(qint64 csidl) const {
    QString folder;
    switch (csidl) {
    case 5: // the user's documents
        folder = _root ? *_root + QStringLiteral("/Documents")
                       : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case 28: // local application data
        folder = _root ? *_root + QStringLiteral("/AppData/Local")
                       : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case 46: // public documents; the XDG public folder, else the documents
        if (_root) {
            folder = *_root + QStringLiteral("/Public");
        } else {
            folder = QStandardPaths::writableLocation(QStandardPaths::PublicShareLocation);
            if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
                folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            }
        }
        break;
    default:
        return std::nullopt;
    }
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    if (_root) {
        QDir().mkpath(folder); // a sandbox starts empty
    }
    return folder;
}

bool makePrivateFolder(const QString &path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return false;
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

QString toLocalPath(const QString &applicationPath) {
    QString path = applicationPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

std::optional<QString> absoluteLocalPath(const QString &applicationPath) {
    const QString path = toLocalPath(applicationPath);
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) return std::nullopt;
    return path;
}

#include "host/shim/media_cache.h"

#include "host/common/call_arguments.h"
#include "host/common/host_environment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList &writeMethods() {
    static const QStringList names = {
        QStringLiteral("writePhotoToCache"),
        QStringLiteral("writeVideoToCache"),
        QStringLiteral("writeLivePhotoPhotoPartToCache"),
        QStringLiteral("writeLivePhotoVideoPartToCahce"),
        QStringLiteral("wirteContactToCache"),
    };
    return names;
}

} // namespace

MediaCache::MediaCache(QString cacheFolder) : _folder(std::move(cacheFolder)) {
    const QString fixture = qEnvironmentVariable(host_env::kMediaFixture);
    if (!fixture.isEmpty()) {
        QFile file(fixture);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject map = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it.value().isString()) _fixture.insert(it.key(), it.value().toString());
            }
        }
    }
}

bool MediaCache::answers(const QString &method) {
    return writeMethods().contains(method) || method == QLatin1String("deleteCache");
}

HostReply MediaCache::call(const QString &method, const QCborValue &argument) {
    const CallArguments args(argument);
    if (!args.isList()) return notAList();
    if (writeMethods().contains(method)) {
        const auto id = args.text(0);
        if (!id || args.size() != 1) return invalidArguments(method, QStringLiteral("[local id]"));
        const std::optional<QString> path = copyIntoCache(method, *id);
        return HostReply::success(path ? QCborValue(*path) : QCborValue(nullptr));
    }
    if (method == QLatin1String("deleteCache")) {
        const auto path = args.text(0);
        if (!path || args.size() != 1) return invalidArguments(method, QStringLiteral("[path]"));
        return HostReply::success(deleteInside(toLocalPath(*path)));
    }
    return HostReply::notImplemented();
}

std::optional<QString> MediaCache::copyIntoCache(const QString &method, const QString &localId) {
    const auto it = _fixture.constFind(localId);
    if (it == _fixture.constEnd() || !QFileInfo(*it).isFile()) return std::nullopt;
    // One file per id and kind; the id never becomes part of a path as it is.
    const QByteArray key = QCryptographicHash::hash((method + QLatin1Char('\n') + localId).toUtf8(),
                                                    QCryptographicHash::Sha256).toHex().left(24);
    const QString suffix = QFileInfo(*it).suffix();
    const QString target = _folder + QLatin1Char('/') + QString::fromLatin1(key) +
                           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    if (!QDir().mkpath(_folder)) return std::nullopt;
    QFile::remove(target);
    if (!QFile::copy(*it, target)) return std::nullopt;
    return target;
}

bool MediaCache::deleteInside(const QString &path) const {
    const QString folder = QFileInfo(_folder).canonicalFilePath();
    const QFileInfo item(path);
    // canonicalFilePath follows links, so a link inside pointing outside is
    // judged by where it leads, and ".." cannot climb out.
    const QString canonical = item.canonicalFilePath();
    if (folder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/'))) return false;
    if (!QFileInfo(canonical).isFile() || item.isSymLink()) return false;
    return QFile::remove(canonical);
}

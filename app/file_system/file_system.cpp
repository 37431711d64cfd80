#include "app/file_system/file_system.h"

#include "app/utility/shell.h"

#include <memory>

namespace {

std::unique_ptr<MethodChannel> g_channel;

QCoro::Task<std::optional<QString>> cachePath(QString method, QString argument) {
    QCborArray arguments{argument};
    const QCborValue answer = co_await FileSystem::channel().invoke(method, std::move(arguments));
    if (answer.isNull() || answer.isUndefined()) co_return std::nullopt;
    if (!answer.isString()) throw ReplyTypeError(method, QStringLiteral("a text or none"), answer);
    co_return answer.toString();
}

} // namespace

const QString FileSystem::channelName = QStringLiteral("com.pellandor.velloq.plugin.FileSystem.method");

MethodChannel &FileSystem::channel() {
    if (!g_channel) {
        g_channel = std::make_unique<MethodChannel>(channelName);
    }
    return *g_channel;
}

void FileSystem::reset() {
    g_channel.reset();
}

QCoro::Task<std::optional<QString>> FileSystem::writePhotoToCache(QString localId) {
    return cachePath(QStringLiteral("writePhotoToCache"), std::move(localId));
}

QCoro::Task<std::optional<QString>> FileSystem::writeVideoToCache(QString localId) {
    return cachePath(QStringLiteral("writeVideoToCache"), std::move(localId));
}

QCoro::Task<std::optional<QString>> FileSystem::writeLivePhotoPhotoPartToCache(QString localId) {
    return cachePath(QStringLiteral("writeLivePhotoPhotoPartToCache"), std::move(localId));
}

QCoro::Task<std::optional<QString>> FileSystem::writeLivePhotoVideoPartToCahce(QString localId) {
    return cachePath(QStringLiteral("writeLivePhotoVideoPartToCahce"), std::move(localId));
}

QCoro::Task<std::optional<QString>> FileSystem::wirteContactToCache(QString localId) {
    return cachePath(QStringLiteral("wirteContactToCache"), std::move(localId));
}

QCoro::Task<QCborValue> FileSystem::deleteCache(QString path) {
    QCborArray arguments{path};
    return channel().invoke(QStringLiteral("deleteCache"), std::move(arguments));
}

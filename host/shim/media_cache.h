// The file-system plug-in channel: on a phone's own system it writes media
// library items (photos, videos, live photos, contacts) into cache files.
// The PC has no phone media library, so every local id answers none. A test
// fixture (PELLANDOR_MEDIA_FIXTURE, a JSON map from local id to a file) makes
// ids known: such an item is copied into the host's cache folder and that
// copy's path is the answer. "deleteCache" deletes only inside that folder.
//
// The calls are synchronous (they copy files); the shim runs them on its
// worker thread.
#pragma once

#include "app/utility/host_transport.h"

#include <QCborValue>
#include <QHash>
#include <QString>

class MediaCache {
public:
    explicit MediaCache(QString cacheFolder);

    static bool answers(const QString &method);
    HostReply call(const QString &method, const QCborValue &argument);

    const QString &folder() const { return _folder; }

private:
    std::optional<QString> copyIntoCache(const QString &method, const QString &localId);
    bool deleteInside(const QString &path) const;

    QString _folder;
    QHash<QString, QString> _fixture;
};

// The application's side of the file-system plug-in channel: the plug-in
// writes an item of a device's media library (a photo, a video, either part
// of a live photo, a contact card) into a cache file and answers that file's
// path, or deletes such a cache file afterwards.
//
// Every call sends a list of exactly one text. An answer that is neither a
// text nor none fails the call (ReplyTypeError); an error reply, or a
// channel that nothing answers, fails it with that error. Nothing is retried
// and nothing is kept: each call asks the plug-in again.
#pragma once

#include "app/utility/method_channel.h"

#include <QCborValue>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class FileSystem {
public:
    static const QString channelName;

    /// The channel, made at first use and kept for the instance.
    static MethodChannel &channel();
    /// Forgets the channel, so that the next use makes it anew on the
    /// instance's current host connection. A window process never needs it;
    /// a test that plays several instances does.
    static void reset();

    static QCoro::Task<std::optional<QString>> writePhotoToCache(QString localId);
    static QCoro::Task<std::optional<QString>> writeVideoToCache(QString localId);
    static QCoro::Task<std::optional<QString>> writeLivePhotoPhotoPartToCache(QString localId);
    static QCoro::Task<std::optional<QString>> writeLivePhotoVideoPartToCahce(QString localId);
    static QCoro::Task<std::optional<QString>> wirteContactToCache(QString localId);
    /// Gives whatever the plug-in answers.
    static QCoro::Task<QCborValue> deleteCache(QString path);
};

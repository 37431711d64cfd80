// Records of a phone's library items: photos, videos and music, contacts.
// Their bytes can also be made available through the host's file-system
// plug-in (a cache file), which no ordinary transfer uses.
#pragma once

#include "app/transfer/api/records/transfer_record.h"

class AssetTransferRecord : public TransferRecordCallback {
public:
    struct Fields {
        std::shared_ptr<TransferListener> listener;
        /// The item's "time".
        QDateTime time;
        /// "datemodified", or "time" when that is absent.
        QDateTime modified;
        /// The extension without its dot.
        QString rawExt;
        /// The item's "filepath" on the phone.
        std::optional<QString> filepath;
    };

    /// The record of an announced item, of the kind its type gives: photo,
    /// video or music, contact, app, else a plain file. The name gets the
    /// extension the item implies ("rawfile_ext", else that of its raw name,
    /// else the kind's default) when it does not already end with it.
    static std::shared_ptr<TransferRecordCallback> genetateRecord(const ContentItem &item,
                                                                  std::shared_ptr<TransferListener> listener,
                                                                  std::optional<QString> documentPath = std::nullopt);

    const QDateTime &time() const { return _time; }
    const QDateTime &modified() const { return _modified; }
    const QString &rawExt() const { return _rawExt; }
    const std::optional<QString> &filepath() const { return _filepath; }
    /// The cache file the plug-in last wrote for the item.
    const std::optional<QString> &cachePath() const { return _cachePath; }

    /// The id by which the host's plug-in knows the item.
    virtual QString localId() const;

    std::shared_ptr<TransferListener> listener() const override { return _listener.lock(); }
    QString identifier() const override { return _identifier; }
    QString fullName() const override;
    QDateTime changeTime() const override { return _modified; }
    MediaType fileType() const override { return type(); }
    /// Asks the plug-in to delete the cache file, without waiting.
    void destroyCache() override;

protected:
    AssetTransferRecord(Init init, Fields fields);

    /// Photo and video kinds: ask the plug-in on every call; keep the
    /// answered path when a file exists there.
    QCoro::Task<std::optional<QString>> cacheThrough(QCoro::Task<std::optional<QString>> request);
    /// Announcement keys common to the library kinds.
    ContentItem baseItem(const QString &sender, const QString &sessionId) const;

    std::optional<QString> _cachePath;

private:
    std::weak_ptr<TransferListener> _listener;
    QDateTime _time;
    QDateTime _modified;
    QString _identifier;
    QString _rawExt;
    std::optional<QString> _filepath;
};

class AssetPhotoTransferRecord : public AssetTransferRecord {
public:
    AssetPhotoTransferRecord(Init init, Fields fields, bool hasParts);

    /// The item is a live photo ("parts" a non-empty array).
    bool hasParts() const { return _hasParts; }
    /// A live photo's metadata id is the JSON pair of its two parts' ids:
    /// the first one's last "_"-part. Otherwise the last "_"-part.
    QString localId() const override;
    QCoro::Task<std::optional<QString>> writeToCache() override;
    QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) override;

private:
    bool _hasParts;
};

/// Videos and music tracks.
class AssetVideoTransferRecord : public AssetTransferRecord {
public:
    AssetVideoTransferRecord(Init init, Fields fields, qint64 duration, bool hasParts);

    qint64 duration() const { return _duration; }
    bool hasParts() const { return _hasParts; }
    QString localId() const override;
    QCoro::Task<std::optional<QString>> writeToCache() override;
    QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) override;

private:
    qint64 _duration;
    bool _hasParts;
};

class ContactTransferRecord : public AssetTransferRecord {
public:
    ContactTransferRecord(Init init, Fields fields);

    QDateTime changeTime() const override { return time(); }
    QCoro::Task<std::optional<QString>> writeToCache() override;
    QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) override;
};

/// The first element's last "_"-part when the text is a JSON array of
/// exactly two elements whose first is a text; none otherwise.
std::optional<QString> livePhotoPairId(const QString &metadataid);

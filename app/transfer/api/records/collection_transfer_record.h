// A shared folder that a phone announced in contents_notify. It downloads as
// one part per file of its tree; it is never announced by the PC.
#pragma once

#include "app/transfer/api/records/transfer_record.h"

#include <QStringList>

class CollectionTransferRecord : public TransferRecordCallback {
public:
    /// `init.child` holds the folder and its tree.
    CollectionTransferRecord(Init init, std::shared_ptr<TransferListener> listener, QDateTime timestamp);

    const QDateTime &timestamp() const { return _timestamp; }

    std::shared_ptr<TransferListener> listener() const override { return _listener.lock(); }
    /// "": a stored file of a folder matches no record.
    QString identifier() const override { return QString(); }
    QString fullName() const override { return name(); }
    QDateTime changeTime() const override { return _timestamp; }
    MediaType fileType() const override { return type(); }
    bool isCollection() const override { return true; }
    /// One part task per file of the tree, depth first in the tree's order.
    /// A file's path is "/" + each level's name + "/" + its name, below the
    /// root (whose own name is not part of it); every name is cleaned as one
    /// file-name component (SafeFileName::component), so the path stays
    /// inside the folder whatever the phone called its entries.
    std::vector<std::shared_ptr<TransferRecordTask>> tasklist() const override;
    /// The folders of the tree without children (below the root), as paths
    /// like the tasks' ("/sub/empty"), cleaned the same way. No task makes
    /// them; the receiver makes them when the folder is complete.
    QStringList emptyFolders() const;
    QCoro::Task<std::optional<QString>> writeToCache() override;
    /// Fails with RecordNotImplemented: a folder is never announced.
    QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) override;

private:
    std::weak_ptr<TransferListener> _listener;
    QDateTime _timestamp;
};

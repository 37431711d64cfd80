#include "app/transfer/api/records/collection_transfer_record.h"

#include "app/transfer/api/safe_file_name.h"

#include <functional>

CollectionTransferRecord::CollectionTransferRecord(Init init, std::shared_ptr<TransferListener> listener,
                                                   QDateTime timestamp)
    : TransferRecordCallback(std::move(init)), _listener(listener), _timestamp(std::move(timestamp)) {}

namespace {

using Visit = std::function<void(const ContentCollectionChildNode &, const QString &)>;

// Depth first, in the tree's order; a folder without children gives nothing.
// The tree's depth is bounded when it is read, so the recursion is too.
void findChilds(const ContentCollectionChildNode *node, const QString &path, const Visit &visit) {
    if (!node) {
        return;
    }
    if (!node->isCollection) {
        visit(*node, path);
        return;
    }
    if (!node->children || node->children->empty()) {
        return;
    }
    for (const auto &child : *node->children) {
        findChilds(&child, path + QLatin1Char('/') + SafeFileName::component(child.name), visit);
    }
}

void findEmptyFolders(const ContentCollectionChildNode &node, const QString &path, QStringList &out) {
    if (!node.isCollection) {
        return;
    }
    if (!node.children || node.children->empty()) {
        if (!path.isEmpty()) {
            out << path;
        }
        return;
    }
    for (const auto &child : *node.children) {
        findEmptyFolders(child, path + QLatin1Char('/') + SafeFileName::component(child.name), out);
    }
}

} // namespace

QStringList CollectionTransferRecord::emptyFolders() const {
    QStringList folders;
    if (child() && child()->tree) {
        findEmptyFolders(*child()->tree, QString(), folders);
    }
    return folders;
}

std::vector<std::shared_ptr<TransferRecordTask>> CollectionTransferRecord::tasklist() const {
    std::vector<std::shared_ptr<TransferRecordTask>> tasks;
    if (!child() || !child()->tree) {
        return tasks;
    }
    const QString typeText = MediaTypeExtension::stringValue(type());
    const Visit visit = [&](const ContentCollectionChildNode &node, const QString &path) {
        TransferRecordTask::Query query{
            {QStringLiteral("recordid"), id()},
            {QStringLiteral("metadatatype"), typeText},
            {QStringLiteral("metadataid"), node.id},
            {QStringLiteral("filetype"), QStringLiteral("raw")},
            {QStringLiteral("collection_share_id"), id()},
            {QStringLiteral("msgid"), id()},
        };
        tasks.push_back(TransferRecordTask::collection(id(), path, std::move(query)));
    };
    findChilds(&*child()->tree, QString(), visit);
    return tasks;
}

QCoro::Task<std::optional<QString>> CollectionTransferRecord::writeToCache() {
    co_return std::nullopt;
}

QCoro::Task<ContentItem> CollectionTransferRecord::createContentItem(QString, QString) {
    throw RecordNotImplemented("a shared folder cannot be announced as a content item");
    co_return ContentItem(); // not reached
}

// The cloud-configuration service's client: the cache of groups in the
// preferences store ("Config.business." + group code, the group item as
// compact JSON text), the request and the reading of the reply.
//
// Everything that comes back from the service or out of the cache is
// untrusted: the reply is bounded in size, its JSON in depth, and one bad
// group item is skipped without stopping the others.
#pragma once

#include "app/utility/cloud_control/http_request.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

class CloudConfigService {
public:
    using Json = nlohmann::ordered_json;

    static const QString appId;       // "com.pellandor.app.pc"
    static const QString cachePrefix; // "Config.business."
    /// Largest decrypted reply and largest cache entry read.
    static constexpr qsizetype maxReplyBytes = 1024 * 1024;
    /// Deepest nesting accepted inside a group item.
    static constexpr int maxJsonDepth = 32;

    /// The cached "configMap" of the group; an empty object when nothing
    /// usable is cached.
    static QCoro::Task<Json> readCondig(QString code);
    /// The cached "businessVersion" of the group; -1 when nothing usable is
    /// cached.
    static QCoro::Task<qint64> cachedVersion(QString code);
    static QCoro::Task<> save(QString key, QString text);
    /// The device and application facts of "conditionProperty".
    static QCoro::Task<Json> properties();
    /// The request for these groups and their cached versions, in order.
    static QCoro::Task<std::unique_ptr<CloudConfigRequest>> request(QList<std::pair<QString, qint64>> versions);
    /// Group code -> settings object of the groups that the service
    /// returned, in the reply's order; an empty object when the exchange
    /// fails or the reply cannot be read.
    static QCoro::Task<Json> fetchConfig(QStringList groups);

    /// The groups of a decrypted reply (padding still in place), each item
    /// checked; what `fetchConfig` does after the exchange. Only requested
    /// groups are taken.
    static QList<Json> readReply(const QByteArray &plaintext, const QStringList &requested);
    /// A group item of the cache or the reply, when it has a non-empty text
    /// "businessCode", an integer "businessVersion" and an object
    /// "configMap", and is no deeper than maxJsonDepth.
    static bool isGroupItem(const Json &item);
};

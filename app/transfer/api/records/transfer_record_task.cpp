#include "app/transfer/api/records/transfer_record_task.h"

#include <QStringList>

std::shared_ptr<TransferRecordTask> TransferRecordTask::file(QString id, Query query) {
    return std::make_shared<TransferRecordFileTask>(std::move(id), std::move(query));
}

std::shared_ptr<TransferRecordTask> TransferRecordTask::collection(QString id, QString path, Query query) {
    return std::make_shared<TransferRecordCollectionTask>(std::move(id), std::move(path), std::move(query));
}

QString TransferRecordTask::formEncode(const QString &text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

QString TransferRecordTask::encodeQuery(const Query &query) {
    QStringList pairs;
    for (const auto &[key, value] : query) {
        pairs.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
    }
    return pairs.join(QLatin1Char('&'));
}

QString TransferRecordTask::address(const QString &base) const {
    return QStringLiteral("http://") + base + QStringLiteral("/download?") + encodeQuery(_query);
}

QCoro::Task<QString> TransferRecordFileTask::uri(QString base, qint64) {
    co_return address(base);
}

QCoro::Task<QString> TransferRecordCollectionTask::uri(QString base, qint64 position) {
    const QString value = QString::number(position);
    bool found = false;
    for (auto &[key, v] : _query) {
        if (key == QLatin1String("position")) {
            v = value;
            found = true;
            break;
        }
    }
    if (!found) {
        _query.emplace_back(QStringLiteral("position"), value);
    }
    co_return address(base);
}

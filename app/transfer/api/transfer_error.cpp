#include "app/transfer/api/transfer_error.h"

QString UnThrowError::toString() const {
    return typeName() + QStringLiteral(": code = ") + _codeText + QStringLiteral(" message = ") + _message;
}

TransferError::TransferError(QString name, QString message, std::optional<QString> code)
    : UnThrowError(name, std::move(message)), _name(std::move(name)), _code(std::move(code)) {}

TransferError TransferError::heartBeat(const QString &message) {
    return TransferError(QStringLiteral("error-heartBeat"), message);
}

TransferError TransferError::socketStream(const QString &message) {
    return TransferError(QStringLiteral("error-socketStream"), message);
}

TransferError TransferError::discoveryStart(const QString &message) {
    return TransferError(QStringLiteral("error-discoveryStart"), message);
}

TransferError TransferError::discoverySend(const QString &message, std::optional<int> osError) {
    // The site word is "discoverSend", without the y of the factory's name.
    std::optional<QString> code;
    if (osError) {
        code = QString::number(*osError);
    }
    return TransferError(QStringLiteral("error-discoverSend"), message, code);
}

TransferError TransferError::sendMsgSocket(const QString &message) {
    return TransferError(QStringLiteral("error-sendMsgSocket"), message);
}

TransferError TransferError::sendMsgState(const QString &message) {
    return TransferError(QStringLiteral("error-sendMsgState"), message);
}

TransferError TransferError::uploadResponse(const QString &message) {
    return TransferError(QStringLiteral("error-uploadResponse"), message);
}

TransferError TransferError::uploadStream(const QString &message) {
    return TransferError(QStringLiteral("error-uploadStream"), message);
}

TransferError TransferError::uploadWriteCache() {
    return TransferError(QStringLiteral("error-uploadWriteCache"), QStringLiteral("writeToCacheFailure"));
}

TransferError TransferError::receiveMoveFile(const QString &message) {
    return TransferError(QStringLiteral("error-receiveMoveFile"), message);
}

TransferError TransferError::receiveCollection(const QString &message) {
    return TransferError(QStringLiteral("error-receiveCollection"), message);
}

namespace {
TransferErrorStatistics::Observer &observerSlot() {
    static TransferErrorStatistics::Observer observer;
    return observer;
}
} // namespace

TransferErrorStatistics::Record TransferErrorStatistics::record(const TransferError &error) {
    Record r;
    r.insert(QStringLiteral("name"), error.name());
    r.insert(QStringLiteral("message"), error.message());
    if (error.code()) {
        r.insert(QStringLiteral("code"), *error.code());
    }
    return r;
}

void TransferErrorStatistics::event(const TransferError &error) {
    const Record r = record(error);
    // Reporting never changes the outcome at the failing site.
    if (const auto &observer = observerSlot()) {
        try {
            observer(error, r);
        } catch (...) {
        }
    }
}

TransferErrorStatistics::Observer TransferErrorStatistics::setObserver(Observer observer) {
    auto previous = std::move(observerSlot());
    observerSlot() = std::move(observer);
    return previous;
}

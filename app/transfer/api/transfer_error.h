// Failures inside the transfer engine are values, not exceptions that travel
// to callers: a failing site wraps what went wrong in a TransferError, hands
// it to TransferErrorStatistics::event and then takes its own failure path.
#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

/// Base of error values that are handed on instead of thrown.
class UnThrowError {
public:
    UnThrowError(QString codeText, QString message)
        : _codeText(std::move(codeText)), _message(std::move(message)) {}
    virtual ~UnThrowError() = default;

    const QString &message() const { return _message; }

    /// "<type name>: code = <code text> message = <message>".
    QString toString() const;

protected:
    virtual QString typeName() const { return QStringLiteral("UnThrowError"); }

private:
    QString _codeText;
    QString _message;
};

class TransferError : public UnThrowError {
public:
    /// For names that come from elsewhere (a download task's failure name).
    TransferError(QString name, QString message, std::optional<QString> code = std::nullopt);

    /// "error-" followed by the word of the failing site.
    const QString &name() const { return _name; }
    /// A numeric code in decimal where the failure carries one.
    const std::optional<QString> &code() const { return _code; }

    static TransferError heartBeat(const QString &message);
    static TransferError socketStream(const QString &message);
    static TransferError discoveryStart(const QString &message);
    /// `osError` is the operating-system error number when the failure was one.
    static TransferError discoverySend(const QString &message, std::optional<int> osError = std::nullopt);
    static TransferError sendMsgSocket(const QString &message);
    static TransferError sendMsgState(const QString &message);
    static TransferError uploadResponse(const QString &message);
    static TransferError uploadStream(const QString &message);
    static TransferError uploadWriteCache();
    static TransferError receiveMoveFile(const QString &message);
    /// The receiver passes " transfer failure" (the default).
    static TransferError receiveCollection(const QString &message = QStringLiteral(" transfer failure"));

protected:
    QString typeName() const override { return QStringLiteral("TransferError"); }

private:
    QString _name;
    std::optional<QString> _code;
};

/// Names of download failures, reported by the download tasks as
/// (name, code, message) and turned into a TransferError by their users.
namespace DownloadErrorName {
inline const QString openWrite = QStringLiteral("error-downloadOpenWrite");
inline const QString request = QStringLiteral("error-downloadRequest");
inline const QString resStatusCode = QStringLiteral("error-downloadResStatusCode");
inline const QString file = QStringLiteral("error-downloadFile");
inline const QString stream = QStringLiteral("error-downloadStream");
} // namespace DownloadErrorName

/// The one reporting point of the engine's failures.
class TransferErrorStatistics {
public:
    using Record = QMap<QString, QString>;
    using Observer = std::function<void(const TransferError &, const Record &)>;

    /// Builds the error's record; never fails.
    static void event(const TransferError &error);

    /// The record that `event` builds: "name", "message" and, when set, "code".
    static Record record(const TransferError &error);

    /// Lets diagnostics and tests see every reported error. Returns the
    /// previous observer. Only the instance's own thread reports errors.
    static Observer setObserver(Observer observer);
};

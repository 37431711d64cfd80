// The facts of the upgrade-information request and the names of an update's
// files. Version code texts that name files are checked: 1 to 10 decimal
// digits, nothing else.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

/// A version code text that may not become part of a file name.
class VersionTextError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class ReleaseUpgradeConfig {
public:
    using Json = nlohmann::ordered_json;

    static const QString requestPath; // "/talvo/v2/info/get"

    static QCoro::Task<qint64> apiVersion();
    static QCoro::Task<qint64> osVersion();
    static QCoro::Task<qint64> screenWidth();
    static QCoro::Task<qint64> screenHeight();
    static QCoro::Task<QString> osType();
    static QCoro::Task<QString> identityId();
    static QCoro::Task<QString> appId();
    static QCoro::Task<QString> appVersion();
    static QCoro::Task<QString> net();
    static QCoro::Task<QString> traceId();
    /// The device block, enveloped, as standard base64 text.
    static QCoro::Task<QString> s();

    static QCoro::Task<QString> country();
    static QCoro::Task<QString> lang();
    static QCoro::Task<QString> lng();
    static QCoro::Task<QString> lat();
    static QCoro::Task<QString> borviId();
    static QCoro::Task<QString> deviceId();
    /// The device block before the envelope.
    static QCoro::Task<Json> deviceBlock();

    /// The compact UTF-8 JSON text of the object.
    static QByteArray transformRequestBody(const Json &map);

    /// True for 1 to 10 decimal digits.
    static bool isVersionCodeText(const QString &version);
    /// Data folder + "\pellandor-update-" + V + ".zip"; fails with
    /// VersionTextError unless V is a version code text.
    static QCoro::Task<QString> zipFilePath(QString version);
    /// Temporary folder + "\pellandor-update-" + V + ".exe"; the same check.
    static QCoro::Task<QString> exeFilePath(QString version);
    /// The system's major version number from its version text; 0 (and a
    /// console line) when neither the text nor its part before the first
    /// dot is a whole number.
    static qint64 _parseVerson(const QString &text);
};

// Facts about this PC and this installation that every description of the PC
// needs: the device id, the version, the country, the Wi-Fi it is on, and its
// own peer record. Each window instance keeps its own copies.
#pragma once

#include "app/transfer/airdrop/ad_user.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

/// A stored identifier that is no UUID text (never happens for the ones made here).
class IdentifierFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Application {
public:
    /// Where the device identifier lives: 16 raw bytes under the parent of
    /// the settings key.
    static const QString identifierKey;  // "SOFTWARE\Pellandor Team"
    static const QString identifierName; // "identifier"

    /// "u." followed by the UUID in lower case; made once per instance
    /// (every reader shares the one result, a failure included).
    static QCoro::Task<QString> borviId();
    /// The host's version name (a.b.c.d), fetched once and kept.
    static QCoro::Task<QString> verName();
    /// The version code of verName(), computed on each use.
    static QCoro::Task<qint64> ver();
    /// The host's country code in lower case.
    static QCoro::Task<QString> country();
    /// The first Wi-Fi network the PC is connected to, or none.
    static QCoro::Task<std::optional<QString>> firstConnectedSSID();
    /// This PC's peer record for a local address (and the file server's port).
    static QCoro::Task<ADUser> makeUser(QString ip, QString httpPort = QString());

    /// a × 1000000 + b × 10000 + c × 10 + d of the first four dot-separated
    /// parts; a part that is no decimal integer counts as 0.
    static qint64 versionCode(const QString &versionName);
    /// The UUID text of 16 bytes, when they form an RFC 4122 UUID (or the
    /// all-zero one); none otherwise.
    static std::optional<QString> uuidText(const QByteArray &bytes);

    /// Forgets the kept identifier and version name (see Shell::reset).
    static void reset();
};

// Secrets kept in the registry (the settings window's custom hotspot
// passphrase), protected for the current user: AES-256-GCM under a random
// key of this user's own, kept in the data folder in a file only the user
// may read (the stand-in for the platform's per-user data protection).
//
// A protected value is the text "protected:1:" followed by Base64 of the
// 12-byte nonce, the cipher text and the 16-byte tag. A text without that
// prefix was written before protection and is read unchanged. Nothing here
// prints a value.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ProtectedText {
public:
    static const QString prefix;  // "protected:1:"
    static const QString keyFile; // "user.key" in the data folder

    /// The protected form of the text (the key is made on first use).
    static QCoro::Task<QString> protect(QString plain);
    /// The text behind a protected form; a text without the prefix as it
    /// is; "" when a protected form does not open (another user's key, a
    /// damaged value), with a console line that shows nothing of it.
    static QCoro::Task<QString> unprotect(QString stored);

    // The cipher itself, for a given 32-byte key.
    static QString seal(const QString &plain, const QByteArray &key);
    static std::optional<QString> open(const QString &stored, const QByteArray &key);

private:
    static QCoro::Task<QByteArray> userKey();
};

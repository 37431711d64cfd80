#include "host/process/installation_settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace installation_settings {

namespace {

const QString kFileName = QStringLiteral("install.json");
const QString kPassphraseKey = QStringLiteral("hotspot_passphrase");
// A real settings file is a few dozen bytes; the application reads no more than this.
constexpr qint64 kMaxBytes = 64 * 1024;

enum class Found { Missing, Usable, Unusable };

// Looks at the file without following a symbolic link; a usable file of
// another mode than 0600 gets that mode here, through the same descriptor.
Found inspect(const QString &path, bool *modeRepaired, bool *repairFailed) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Found::Missing : Found::Unusable;
    struct stat info {};
    Found found = Found::Unusable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() && info.st_size <= kMaxBytes) {
        QByteArray content(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype total = 0;
        while (total < content.size()) {
            const ssize_t n = ::read(fd, content.data() + total, size_t(content.size() - total));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            total += n;
        }
        content.truncate(total);
        if (total <= kMaxBytes && usable(content)) {
            found = Found::Usable;
            if ((info.st_mode & 07777) != 0600) {
                if (::fchmod(fd, 0600) == 0) {
                    *modeRepaired = true;
                } else {
                    *repairFailed = true;
                }
            }
        }
    }
    ::close(fd);
    return found;
}

// A fresh file beside the old one, renamed over it: a reader sees the old
// file or the new one, never a part; a symbolic link in its place is
// replaced itself, never followed.
bool writeFresh(const QString &folder, const QString &path) {
    QJsonObject settings;
    try {
        settings.insert(kPassphraseKey, freshPassphrase());
    } catch (const std::exception &e) {
        qWarning().noquote() << "installation settings:" << e.what();
        return false;
    }
    QTemporaryFile file(folder + QStringLiteral("/.install.json.XXXXXX"));
    if (!file.open()) {
        qWarning().noquote() << "installation settings: cannot write in" << folder;
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray content = QJsonDocument(settings).toJson(QJsonDocument::Compact);
    const bool written = file.write(content) == content.size() && file.flush() && ::fsync(file.handle()) == 0;
    if (!written || ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        qWarning().noquote() << "installation settings: cannot write" << path;
        return false; // the temporary file goes with `file`
    }
    file.setAutoRemove(false); // it is the settings file now
    return true;
}

} // namespace

QString dataFolder(const QString &localAppData) {
    return localAppData + QStringLiteral("/Pellandor Team/Pellandor");
}

QString freshPassphrase() {
    QString digits;
    while (digits.size() < 8) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) {
            throw std::runtime_error("no secure random bytes");
        }
        if (byte >= 250) continue; // 250 = 25 * 10: keep every digit equally likely
        digits.append(QChar(u'0' + byte % 10));
    }
    return digits;
}

bool usable(const QByteArray &content) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue value = doc.object().value(kPassphraseKey);
    if (!value.isString()) return false;
    const QString text = value.toString();
    if (text.size() != 8) return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

bool ensure(const QString &localAppData) {
    const QString folder = dataFolder(localAppData);
    const QString path = folder + QLatin1Char('/') + kFileName;
    bool modeRepaired = false;
    bool repairFailed = false;
    switch (inspect(path, &modeRepaired, &repairFailed)) {
    case Found::Usable:
        if (repairFailed) {
            qWarning().noquote() << "installation settings: cannot make" << path << "readable only by its user";
            return false;
        }
        if (modeRepaired) qInfo().noquote() << "installation settings: made" << path << "readable only by its user";
        return true;
    case Found::Unusable:
        qWarning().noquote() << "installation settings:" << path
                             << "holds no usable hotspot pass phrase; it is replaced by a fresh one";
        break;
    case Found::Missing:
        break;
    }
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "installation settings: cannot make the data folder" << folder;
        return false;
    }
    return writeFresh(folder, path);
}

} // namespace installation_settings

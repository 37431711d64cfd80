// Update packages made by the tests: real ZIP archives written with zlib's
// minizip, a fake host with a registry and a data folder, and the installer
// start as the host sees it.
#pragma once

#include "app/pc/windows_registry_utility.h"
#include "fake_host_transport.h"
#include "fake_pc.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QString>

#include <minizip/zip.h>

#include <memory>
#include <utility>

namespace test {

/// One entry of a made archive: a name ending in "/" is a folder.
using ZipEntry = std::pair<QString, QByteArray>;

/// Writes the entries, deflated, in this order. True when it worked.
inline bool makeZip(const QString &path, const QList<ZipEntry> &entries) {
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry &e : entries) {
        zip_fileinfo info{};
        const QByteArray name = e.first.toUtf8();
        const bool folder = e.first.endsWith(QLatin1Char('/'));
        ok = ok && zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         folder ? 0 : Z_DEFLATED, folder ? 0 : Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        if (!folder && !e.second.isEmpty()) {
            ok = ok && zipWriteInFileInZip(zip, e.second.constData(), unsigned(e.second.size())) == ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

/// Bytes that do not compress away, of the given length, told apart by seed.
inline QByteArray payload(int length, char seed) {
    QByteArray bytes;
    bytes.reserve(length);
    quint32 x = 2463534242u ^ quint32(seed);
    for (int i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x & 0xff));
    }
    return bytes;
}

inline QString md5Of(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

/// The registry of the fake host, keyed by value name under the product key.
struct UpdateRegistry {
    std::shared_ptr<QHash<QString, QCborValue>> store = std::make_shared<QHash<QString, QCborValue>>();
    static QString key(const QString &name) { return WindowsRegistryUtility::productKey + '|' + name; }
    void set(const QString &name, QCborValue v) {
        if (v.isUndefined()) store->remove(key(name));
        else store->insert(key(name), std::move(v));
    }
    QCborValue get(const QString &name) const { return store->value(key(name), QCborValue(QCborValue::Undefined)); }
};

/// What the host was asked to start, with the installer's bytes at that
/// moment (the installation deletes the file right after).
struct StartedProgram {
    QCborArray arguments;
    QByteArray content;
    bool existed = false;
};

/// Answers "execute" like a host that starts the program, recording it.
inline void recordStarts(FakeHostTransport &host, std::shared_ptr<QList<StartedProgram>> started) {
    host.respond(QStringLiteral("execute"), [started](const RecordedCall &call) {
        StartedProgram p;
        p.arguments = call.arguments();
        QString path = p.arguments.at(1).toString();
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QFile f(path);
        p.existed = f.open(QIODevice::ReadOnly);
        if (p.existed) p.content = f.readAll();
        started->append(p);
        return FakeReply::of(true);
    });
}

} // namespace test

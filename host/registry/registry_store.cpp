#include "host/registry/registry_store.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace {

bool sameText(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<RegistryStore::Kind> kindFromName(const QString &name) {
    if (name == QLatin1String("sz")) return RegistryStore::Kind::Text;
    if (name == QLatin1String("dword")) return RegistryStore::Kind::Int32;
    if (name == QLatin1String("qword")) return RegistryStore::Kind::Int64;
    if (name == QLatin1String("binary")) return RegistryStore::Kind::Bytes;
    return std::nullopt;
}

bool fitsKind(RegistryStore::Kind kind, const QCborValue &data) {
    switch (kind) {
    case RegistryStore::Kind::Text:
        return data.isString();
    case RegistryStore::Kind::Int32:
        return data.isInteger() && data.toInteger() >= std::numeric_limits<qint32>::min() &&
               data.toInteger() <= std::numeric_limits<qint32>::max();
    case RegistryStore::Kind::Int64:
        return data.isInteger();
    case RegistryStore::Kind::Bytes:
        return data.isByteArray();
    }
    return false;
}

} // namespace

RegistryStore::RegistryStore(QString filePath) : _filePath(std::move(filePath)) {}

QString RegistryStore::kindName(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return QStringLiteral("sz");
    case Kind::Int32:
        return QStringLiteral("dword");
    case Kind::Int64:
        return QStringLiteral("qword");
    case Kind::Bytes:
        return QStringLiteral("binary");
    }
    return {};
}

void RegistryStore::load() {
    _entries.clear();
    QFile file(_filePath);
    if (!file.exists()) {
        return;
    }
    bool good = false;
    if (file.open(QIODevice::ReadOnly)) {
        QCborParserError error;
        const QCborValue root = QCborValue::fromCbor(file.readAll(), &error);
        file.close();
        const QCborMap map = root.toMap();
        if (error.error == QCborError::NoError && root.isMap() &&
            map.value(QStringLiteral("version")).toInteger() == 1 && map.value(QStringLiteral("values")).isArray()) {
            good = true;
            for (const QCborValue &item : map.value(QStringLiteral("values")).toArray()) {
                const QCborMap e = item.toMap();
                const QCborValue key = e.value(QStringLiteral("key"));
                const QCborValue name = e.value(QStringLiteral("name"));
                const std::optional<Kind> kind = kindFromName(e.value(QStringLiteral("kind")).toString());
                const QCborValue data = e.value(QStringLiteral("data"));
                if (!key.isString() || !name.isString() || !kind || !fitsKind(*kind, data)) {
                    good = false;
                    break;
                }
                _entries.push_back({key.toString(), name.toString(), {*kind, data}});
            }
        }
    }
    if (!good) {
        _entries.clear();
        const QString aside = _filePath + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(_filePath, aside);
        qWarning().noquote() << "RegistryStore: unreadable registry file moved aside to" << aside;
    }
}

std::vector<RegistryStore::Entry>::iterator RegistryStore::find(const QString &key, const QString &name) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (sameText(it->key, key) && sameText(it->name, name)) return it;
    }
    return _entries.end();
}

std::vector<RegistryStore::Entry>::const_iterator RegistryStore::find(const QString &key, const QString &name) const {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (sameText(it->key, key) && sameText(it->name, name)) return it;
    }
    return _entries.end();
}

std::optional<RegistryStore::Value> RegistryStore::read(const QString &key, const QString &name) const {
    const auto it = find(key, name);
    if (it == _entries.end()) {
        return std::nullopt;
    }
    return it->value;
}

bool RegistryStore::write(const QString &key, const QString &name, const QCborValue &data) {
    Value value;
    if (data.isString()) {
        value = {Kind::Text, data};
    } else if (data.isInteger()) {
        value = {fitsKind(Kind::Int32, data) ? Kind::Int32 : Kind::Int64, data};
    } else if (data.isByteArray()) {
        value = {Kind::Bytes, data};
    } else {
        return false;
    }
    const std::vector<Entry> before = _entries;
    auto it = find(key, name);
    if (it == _entries.end()) {
        _entries.push_back({key, name, value});
    } else {
        it->value = value;
    }
    if (!save()) {
        _entries = before;
        return false;
    }
    return true;
}

bool RegistryStore::remove(const QString &key, const QString &name) {
    auto it = find(key, name);
    if (it == _entries.end()) {
        return true;
    }
    const std::vector<Entry> before = _entries;
    _entries.erase(it);
    if (!save()) {
        _entries = before;
        return false;
    }
    return true;
}

bool RegistryStore::save() const {
    QCborArray values;
    for (const Entry &e : _entries) {
        QCborMap item;
        item.insert(QStringLiteral("key"), e.key);
        item.insert(QStringLiteral("name"), e.name);
        item.insert(QStringLiteral("kind"), kindName(e.value.kind));
        item.insert(QStringLiteral("data"), e.value.data);
        values.append(item);
    }
    QCborMap root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), values);

    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "RegistryStore: cannot write" << _filePath << file.errorString();
        return false;
    }
    // The temporary file is made readable by its user only before any byte
    // lands in it; the rename keeps the mode.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QCborValue(root).toCbor());
    if (!file.commit()) {
        qWarning().noquote() << "RegistryStore: cannot write" << _filePath << file.errorString();
        return false;
    }
    return true;
}

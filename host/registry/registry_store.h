// The development host's registry: typed values under key paths, one file
// per user, written whole and atomically after every change, readable only
// by its user. Only the host process opens it, so there is one writer.
//
// As on Windows, key paths and value names are matched without regard to
// letter case and keep the spelling of their first write. A value keeps the
// kind it was written with: text, 32-bit integer, 64-bit integer or bytes.
#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QString>

#include <optional>
#include <vector>

class RegistryStore {
public:
    enum class Kind { Text, Int32, Int64, Bytes };

    struct Value {
        Kind kind;
        QCborValue data; // a text, an integer or a byte array, by kind
    };

    explicit RegistryStore(QString filePath);

    const QString &filePath() const { return _filePath; }

    /// Reads the file. A missing file is an empty registry; a file that does
    /// not read is moved aside (its name gets ".unreadable") and the registry
    /// starts empty, so a damaged file never stops the product.
    void load();

    std::optional<Value> read(const QString &key, const QString &name) const;

    /// Stores a text, an integer (32-bit when it fits, else 64-bit) or bytes
    /// and saves. False, and nothing changes, for a value of any other kind or
    /// when the file cannot be written.
    bool write(const QString &key, const QString &name, const QCborValue &data);

    /// Removes a value and saves; true when the value is gone afterwards
    /// (also when it was never there), false when saving failed.
    bool remove(const QString &key, const QString &name);

    static QString kindName(Kind kind);

private:
    struct Entry {
        QString key;
        QString name;
        Value value;
    };

    std::vector<Entry>::iterator find(const QString &key, const QString &name);
    std::vector<Entry>::const_iterator find(const QString &key, const QString &name) const;
    bool save() const;

    QString _filePath;
    std::vector<Entry> _entries;
};

// A persistent store of text values under text keys: one JSON object in the
// file "preferences.json" in the data folder. Reads answer from memory; each
// write updates memory at once and then replaces the file atomically on a
// worker thread of the store's own (writes reach the disk in call order).
// The file is readable only by its user.
#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

class PreferencesStore {
public:
    static const QString fileName; // "preferences.json"
    /// Largest file read back; a larger one is ignored (an empty store).
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    /// The instance's store in the data folder, opened on first use. When
    /// the data folder is unknown, a store that keeps values in memory only.
    static QCoro::Task<std::shared_ptr<PreferencesStore>> shared();
    /// Forgets the shared store (tests play several instances in turn).
    static void resetShared();

    /// Opens the store of a file of this machine (a missing or unreadable
    /// file gives an empty store; a non-object content is ignored and
    /// replaced by the next write). An empty path keeps values in memory.
    static QCoro::Task<std::shared_ptr<PreferencesStore>> open(QString nativePath);

    ~PreferencesStore();

    std::optional<QString> getString(const QString &key) const;
    /// Completes when the file holds the value (or the write failed, which
    /// is printed without the value).
    QCoro::Task<> setString(QString key, QString value);

    const QString &path() const { return _path; }

private:
    explicit PreferencesStore(QString path);
    QString _path;
    QMap<QString, QString> _values;
    std::unique_ptr<QThreadPool> _writer;
};

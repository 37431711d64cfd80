// One running product per user: an exclusive lock on a file in the user's
// runtime folder, held for the life of the host process. The file holds the
// holder's process id, for a forced end.
#pragma once

#include <QString>

#include <optional>

class InstanceLock {
public:
    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    /// Takes the lock without waiting; false when another process holds it.
    bool tryAcquire();
    bool held() const { return _fd >= 0; }

    /// Whether some process holds the lock now (without keeping it).
    static bool isHeld(const QString &path);
    /// The process id the holder wrote, while it holds the lock.
    static std::optional<qint64> holder(const QString &path);

private:
    QString _path;
    int _fd = -1;
};

// Where received items land: the receive folder as it is now, the temporary
// file of each incoming item (the lower-case MD5 of its name with ".tmp"),
// and the free final name of a finished one, which never overwrites
// anything. Every transfer controller carries one in its TransferConfig; the
// connection service shares one for ordinary transfers, the backup makes its
// own.
//
// Paths are the product's Windows path texts; the real file system is
// reached through StringPathExtension::nativePath.
#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <optional>
#include <stdexcept>

/// A final name would lie outside the folder it was asked for.
class UnsafePathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DocumentFactory {
public:
    virtual ~DocumentFactory() = default;

    const QString &tempDirPath() const { return _tempDirPath; }
    const QString &fileDirPath() const { return _fileDirPath; }

    /// The receive folder, at once; making sure it exists is started and
    /// not waited for, so this never fails.
    virtual QCoro::Task<QString> validFileDirPath();
    /// Something exists at the path (links followed).
    virtual QCoro::Task<bool> fileExists(QString path);
    /// A free final path for a finished item named `name`, in `dirPath` or,
    /// without it, in the receive folder (made first when missing, without
    /// its parents). The name comes from a phone: it is cleaned into one
    /// file-name component first (SafeFileName::component). When the name is
    /// taken, "(n)" goes before its extension, counting on from a single
    /// digit already there ("a(3).jpg" gives "a(4).jpg", "a(10).jpg" gives
    /// "a(10)(1).jpg").
    ///
    /// The path handed out is reserved until release(): another search of
    /// this factory takes it as taken, so two items named alike that finish
    /// together never get the same path.
    virtual QCoro::Task<QString> getFilePath(QString name, std::optional<QString> dirPath = std::nullopt);
    /// Ends the reservation of a path given by getFilePath; the receiver
    /// calls it once the item's move is done or has failed.
    void release(const QString &path);
    /// Number of paths reserved now.
    qsizetype reservedCount() const { return _reserved.size(); }
    /// A new empty temporary file for an incoming item named `name`, made
    /// with its missing parent folders: tempDirPath + "\" + MD5(name) +
    /// ".tmp", or, while that exists, the next MD5 of the chain. Made
    /// exclusively, so two items with one name never share a file.
    virtual QCoro::Task<QString> getFileTempPath(QString name);
    /// Later calls use the new receive folder; nothing is created or moved.
    virtual void setFileDirPath(QString path) { _fileDirPath = std::move(path); }

protected:
    DocumentFactory(QString tempDirPath, QString fileDirPath)
        : _tempDirPath(std::move(tempDirPath)), _fileDirPath(std::move(fileDirPath)) {}

    /// Joins a folder and a name.
    virtual QString join(const QString &folder, const QString &name) const = 0;

    QCoro::Task<QString> _createFileDirIfNeeded();
    QCoro::Task<QString> _createUniquePath(QString path);

private:
    static QString reservationKey(const QString &path);
    bool isReserved(const QString &path) const { return _reserved.contains(reservationKey(path)); }

    QString _tempDirPath;
    QString _fileDirPath;
    QSet<QString> _reserved;
};

/// Joins with a backslash.
class WindowsDocumentFactory : public DocumentFactory {
public:
    WindowsDocumentFactory(QString tempDirPath, QString fileDirPath)
        : DocumentFactory(std::move(tempDirPath), std::move(fileDirPath)) {}

protected:
    QString join(const QString &folder, const QString &name) const override {
        return folder + QLatin1Char('\\') + name;
    }
};

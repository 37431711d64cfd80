// The stored update package: whether it is ready, and its installation.
//
// What is started is checked first: the package must lie directly in the
// data folder under its own name, match the MD5 the upgrade service gave for
// it (checked on the file and again on the very bytes that are unpacked),
// and every entry must pass its CRC-32. The installer's path is made from
// the version code alone (digits only) and is started by the host as a
// program with one argument; a package that fails its check is deleted.
#include "app/pc/pc_utility.h"

#include "app/common/string_path_extension.h"
#include "app/pc/windows_registry_utility.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/application.h"
#include "app/utility/release_upgrade/release_upgrade_config.h"
#include "app/utility/release_upgrade/release_upgrade_logic.h"
#include "app/utility/shell.h"
#include "app/utility/user_directory.h"
#include "app/utility/zip/memory_zip_reader.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

/// The most bytes a package, or one of its entries, may hold in memory.
constexpr quint64 maxPackageBytes = quint64(2) * 1024 * 1024 * 1024 - 1;

/// A version code as stored: an integer, or a text of a decimal integer.
std::optional<qint64> storedVersionCode(const QCborValue &value) {
    if (value.isInteger()) {
        return value.toInteger();
    }
    if (value.isString()) {
        return JsonRead::parseDecimal(value.toString());
    }
    return std::nullopt;
}

QString nonEmptyText(const QCborValue &value) {
    return value.isString() ? value.toString() : QString();
}

/// The stored package path in this system's form when it names a package
/// file directly inside the data folder (links resolved), else none.
QCoro::Task<std::optional<QString>> packageInDataFolder(QString stored) {
    static const QRegularExpression packageName(QStringLiteral("^pellandor-update-[0-9]{1,10}\\.zip$"));
    const QString native = StringPathExtension::nativePath(stored);
    const QFileInfo file(native);
    if (!file.isAbsolute() || !packageName.match(file.fileName()).hasMatch()) {
        co_return std::nullopt;
    }
    const QString data = co_await WindowsUserDirectory::data();
    const QString dataFolder = QFileInfo(StringPathExtension::nativePath(data)).canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (dataFolder.isEmpty() || folder != dataFolder) {
        co_return std::nullopt;
    }
    co_return native;
}

struct Unpacked {
    bool verified = false;  // the bytes read match the MD5
    bool written = false;   // an installer was written
    QString failure;        // empty when nothing failed
};

bool removeIfPresent(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

/// Reads the package, checks its bytes against the MD5 and writes every
/// file entry of the minimum size to the installer's path in turn (the last
/// one stays). Runs on a worker.
Unpacked unpack(const QString &package, const QString &md5, const QString &installer) {
    Unpacked result;
    QFile file(package);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = QStringLiteral("the package cannot be opened: ") + file.errorString();
        return result;
    }
    if (quint64(file.size()) > maxPackageBytes) {
        result.failure = QStringLiteral("the package is too large");
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    if (digest != md5) {
        return result;
    }
    result.verified = true;
    // Whatever is started comes from this package: an older file goes first.
    if (!removeIfPresent(installer)) {
        result.failure = QStringLiteral("an earlier installer cannot be removed");
        return result;
    }
    try {
        MemoryZipReader zip(bytes);
        while (zip.next()) {
            const MemoryZipReader::Entry &entry = zip.entry();
            if (entry.isFolder || entry.uncompressedSize < quint64(PcUtility::installerMinimumSize)) {
                continue;
            }
            const QByteArray content = zip.read(maxPackageBytes);
            if (!QDir().mkpath(QFileInfo(installer).absolutePath()) || !removeIfPresent(installer)) {
                result.failure = QStringLiteral("the installer's place cannot be prepared");
                return result;
            }
            QFile out(installer);
            // NewOnly: a link planted at the path is never followed.
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                result.failure = QStringLiteral("the installer cannot be created: ") + out.errorString();
                return result;
            }
            if (out.write(content) != content.size() || !out.flush()) {
                result.failure = QStringLiteral("the installer cannot be written: ") + out.errorString();
                out.close();
                QFile::remove(installer);
                result.written = false;
                return result;
            }
            out.close();
            result.written = true;
        }
    } catch (const MemoryZipError &e) {
        result.failure = QString::fromUtf8(e.what());
        if (result.written) {
            // A later entry failed: nothing of this package is started.
            QFile::remove(installer);
            result.written = false;
        }
    }
    return result;
}

QCoro::Task<> install() {
    // 1 to 3: a stored package inside the data folder that matches its MD5.
    const QString stored = nonEmptyText(co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipPath));
    if (stored.isEmpty()) {
        co_return;
    }
    const std::optional<QString> package = co_await packageInDataFolder(stored);
    if (!package || !QFileInfo(*package).isFile() || QFileInfo(*package).isSymLink()) {
        co_return;
    }
    const QString md5 = nonEmptyText(co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipMd5));
    if (md5.isEmpty() || !(co_await ReleaseUpgradeLogic::verify(stored, md5))) {
        QFile::remove(*package);
        qInfo().noquote() << "PcUtility: the stored update package failed its check and was deleted";
        co_return;
    }
    // 5: the installer's path from the stored version code.
    const QCborValue version = co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipVersion);
    QString versionText = QStringLiteral("9999999");
    if (version.isInteger()) {
        versionText = QString::number(version.toInteger());
    } else if (version.isString()) {
        versionText = version.toString();
    }
    const QString installer = co_await ReleaseUpgradeConfig::exeFilePath(versionText);
    const QString nativeInstaller = StringPathExtension::nativePath(installer);

    // 4 and 6: read, check again, unpack.
    const QString nativePackage = *package;
    auto job = [nativePackage, md5, nativeInstaller] { return unpack(nativePackage, md5, nativeInstaller); };
    QFuture<Unpacked> running = QtConcurrent::run(job);
    const Unpacked unpacked = co_await running;
    if (!unpacked.verified && unpacked.failure.isEmpty()) {
        QFile::remove(nativePackage);
        qInfo().noquote() << "PcUtility: the stored update package changed after its check and was deleted";
        co_return;
    }
    if (!unpacked.failure.isEmpty()) {
        qInfo().noquote() << "PcUtility: the update was not installed:" << unpacked.failure;
        co_return;
    }
    // 7: started as a program with its one argument; the answer is not used.
    if (unpacked.written) {
        co_await Shell::execute(installer, QStringLiteral("/S"));
    }
    // 8: the package, then the installer (which a running installer may hold).
    if (!removeIfPresent(nativePackage)) {
        co_return;
    }
    removeIfPresent(nativeInstaller);
}

} // namespace

QCoro::Task<bool> PcUtility::zipIsNewer(QString offeredVersionCode) {
    const std::optional<qint64> offered = JsonRead::parseDecimal(offeredVersionCode);
    if (!offered) {
        throw UpdateVersionError("the offered version code is not a decimal integer");
    }
    const QCborValue raw = co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipVersion);
    const std::optional<qint64> stored = storedVersionCode(raw);
    if (!stored) {
        co_return false;
    }
    const qint64 running = co_await Application::ver();
    co_return *stored > running && *stored >= *offered;
}

QCoro::Task<bool> PcUtility::zipIsComplete() {
    const QString path = nonEmptyText(co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipPath));
    const QString md5 = nonEmptyText(co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipMd5));
    if (path.isEmpty() || md5.isEmpty()) {
        co_return false;
    }
    const std::optional<QString> package = co_await packageInDataFolder(path);
    if (!package || QFileInfo(*package).isSymLink()) {
        co_return false;
    }
    const bool verified = co_await ReleaseUpgradeLogic::verify(path, md5);
    co_return verified;
}

QCoro::Task<bool> PcUtility::zipIsAvailable(QString offeredVersionCode) {
    const bool newer = co_await zipIsNewer(std::move(offeredVersionCode));
    if (!newer) {
        co_return false;
    }
    const bool complete = co_await zipIsComplete();
    co_return complete;
}

QCoro::Task<> PcUtility::decodeAndExecute() {
    try {
        co_await install();
    } catch (const std::exception &e) {
        qInfo().noquote() << "PcUtility: the update was not installed:" << e.what();
    }
}

// The typed face of the host channel: one operation per method that the host
// answers (window, registry, dialogs, shell execute, special folders, facts
// about the PC, addresses, hotspot, zip engine, native files), and the
// callbacks that the host relays between the windows of the product.
//
// Every call sends exactly one list. A null reply becomes the operation's
// default (or none where it has none); a reply of another kind fails with
// ReplyTypeError; an error reply of the host, or a method it lacks, fails
// the operation unchanged. Nothing here catches.
#pragma once

#include "app/common/async.h"
#include "app/utility/hittest.h"
#include "app/utility/method_channel_mapper.h"
#include "app/utility/special_folder_path.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

/// The host answered with a value of another kind than the operation takes.
class ReplyTypeError : public std::runtime_error {
public:
    ReplyTypeError(const QString &method, const QString &expected, const QCborValue &got);
};

/// A failure of the host's zip engine while writing an archive.
class ZipError : public std::runtime_error {
public:
    explicit ZipError(qint64 code);

    /// The host's status (a missing status counts as -1).
    qint64 code() const { return _code; }
    /// The host's description of the code, asked the first time it is read
    /// and kept (for every copy of this error).
    QCoro::Task<std::optional<QString>> message() const;

private:
    qint64 _code;
    std::shared_ptr<LazyShared<std::optional<QString>>> _message;
};

/// A failure of the host's zip engine while reading an archive.
class UnzipError : public std::runtime_error {
public:
    UnzipError() : std::runtime_error("UnzipError") {}
};

class Shell {
public:
    /// Address groups as the host lists them, in the host's order.
    using AddressGroups = QList<std::pair<QString, QStringList>>;

    static const QString channelName;

    // --- the channel (made at first use, kept for the instance) -----------

    static MethodChannelMapper &channel();
    /// Starts the channel in this instance: answers "onWindowSizeChanged"
    /// and "alreadyRunning", tells the host "didFinishLaunching" and starts
    /// the query of promotionChannel. Runs before any other host call.
    static void setup();
    /// Forgets the channel, the window size and every kept fact (the data
    /// folder of WindowsUserDirectory too). A window process never needs it;
    /// it lets one process (a test) play several window instances one after
    /// another.
    static void reset();

    /// The window's size as the host last reported it; 0 by 0 before that.
    static QSizeF windowSize();

    /// Keeps the handler for relayed calls of that name, then tells the host
    /// (not waited for). The handler is in place before the host knows.
    static void registerCallback(const QString &name, MethodChannelMapper::Handler handler);
    /// Has the host relay the list to the window that registered the name.
    /// Nothing comes back.
    static void invokeCallback(const QString &name, QCborArray arguments);

    // --- facts about the PC, asked once per instance and shared -----------

    static QCoro::Task<QString> promotionChannel();
    static QCoro::Task<QString> releaseChannel();
    static QCoro::Task<QString> nation();
    static QCoro::Task<QString> computerName();
    static QCoro::Task<qint64> screenWidth();
    static QCoro::Task<qint64> screenHeight();
    static QCoro::Task<QString> deviceCategory();
    static QCoro::Task<QString> appVersion();
    static QCoro::Task<QString> osVersion();
    static QCoro::Task<bool> supportWifiDirect();
    /// The full path of the product's program.
    static QCoro::Task<QString> path();

    // --- window ----------------------------------------------------------

    static void showWindow();
    static QCoro::Task<bool> createWindow(QString name, QString title, qint64 width, qint64 height,
                                          QStringList arguments, bool isTopMost = false);
    static void setMinTrackSize(qint64 width, qint64 height);
    static void setHitTestArea(const QList<PlatformWindowsHitTestItem> &items);
    static void syscommand(qint64 code);

    // --- system services -------------------------------------------------

    static QCoro::Task<bool> execute(QString file, std::optional<QString> parameters = std::nullopt,
                                     std::optional<QString> directory = std::nullopt);
    static QCoro::Task<std::optional<QString>> showOpenFileDialog(QStringList filters, QString folder);
    static QCoro::Task<std::optional<QString>> showBrowseFolderDialog();
    static QCoro::Task<std::optional<QString>> specialFolderPath(PlatformWindowsSpecialFolderPath folder);
    static QCoro::Task<> repairBrowserExtension();

    // --- network ---------------------------------------------------------

    static QCoro::Task<AddressGroups> ipAddress();
    /// Every address of every group, group after group (nothing removed or sorted).
    static QCoro::Task<QStringList> ipAddressList();
    static QCoro::Task<QStringList> connectedWlanNetworkSSID();
    /// Opens the hotspot; the map {"ssid", "passphrase"} as opened, or none.
    /// Without Wi-Fi Direct support a failed start is tried once more 4 s later.
    static QCoro::Task<std::optional<QMap<QString, QString>>> startWifi(QString ssid, QString passphrase);

    // --- registry and auto-start ------------------------------------------

    /// The stored value (text, integer or bytes), or null when there is none.
    static QCoro::Task<QCborValue> regReadKey(QString key, QString name);
    static QCoro::Task<bool> regWriteKey(QString key, QString name, QCborValue data);
    /// Deletes the auto-start value, the only value the product deletes.
    static QCoro::Task<bool> regDeleteKey();
    static QCoro::Task<bool> setAutoStartup(bool enabled);
    static QCoro::Task<bool> isAutoStartup();

    static const QString autoStartKey;
    static const QString autoStartValue;

    // --- the host's zip engine --------------------------------------------

    static QCoro::Task<std::optional<qint64>> zipOpenArchive(QString path);
    static QCoro::Task<> zipOpenFile(qint64 handle, QString name);     // fails with ZipError
    static QCoro::Task<> zipWriteFile(qint64 handle, QByteArray bytes); // fails with ZipError
    static QCoro::Task<> zipCloseFile(qint64 handle);                   // fails with ZipError
    static QCoro::Task<> zipCloseArchive(qint64 handle);
    static QCoro::Task<std::optional<QString>> zipErrorMessage(qint64 code);
    static QCoro::Task<std::optional<qint64>> unzipOpenArchive(QString path);
    static QCoro::Task<QCborMap> unzipFileInfo(qint64 handle);        // fails with UnzipError
    static QCoro::Task<> unzipOpenFile(qint64 handle, QString name);  // fails with UnzipError
    static QCoro::Task<std::optional<QByteArray>> unzipReadFile(qint64 handle, qint64 count);
    static QCoro::Task<> unzipCloseFile(qint64 handle);    // fails with UnzipError
    static QCoro::Task<> unzipCloseArchive(qint64 handle); // fails with UnzipError

    // --- the host's native file handles -------------------------------------

    static QCoro::Task<std::optional<qint64>> nativeOpenWriteFile(QString path);
    static QCoro::Task<bool> nativeWriteFileData(qint64 handle, QByteArray bytes);
    /// Moves the write position to the end of the file.
    static QCoro::Task<std::optional<qint64>> nativeSetFilePointer(qint64 handle);
    static QCoro::Task<bool> nativeCloseWriteFile(qint64 handle);
};

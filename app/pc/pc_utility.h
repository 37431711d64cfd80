// What the screens of every window share: their settings in the registry
// (the receive, video-download and backup folders with their common default,
// auto start, the values only the settings window carries), the pairing
// payloads the phone scans, and how versions and byte counts are written.
//
// Nothing is kept here: every value is read from the registry or the host
// when it is asked for, so what one window saves the next read in any window
// sees. Registry writes are not waited for; a refused write is not noticed.
//
// The pairing payloads carry the hotspot's passphrase: never print a payload.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <stdexcept>
#include <utility>

class PcUtility {
public:
    // --- folders ---------------------------------------------------------

    /// The receive folder: "setting.select.path" when it is a non-empty
    /// text (the folder need not exist), else defaultPath(). Fails only when
    /// the registry read fails.
    static QCoro::Task<QString> localSelectPath();
    static QCoro::Task<> saveSelectPath(QString path);
    /// The video-download folder ("download.select.path"), same rule.
    static QCoro::Task<QString> getDownloadSelectPath();
    static QCoro::Task<> saveDownloadPath(QString path);
    /// The base folder of backup archives ("backup.select.path"), same rule.
    static QCoro::Task<QString> getBackupSelectPath();
    static QCoro::Task<> saveBackupPath(QString path);

    /// The user's Documents followed by "\Pellandor" (only "\Pellandor"
    /// when the host knows no Documents folder). Creates nothing.
    static QCoro::Task<QString> defaultPath();

    // --- values of the settings window -------------------------------------

    /// "setting.custom.ssidName": any text as stored, anything else "".
    static QCoro::Task<QString> localSSidName();
    static QCoro::Task<> saveSSidName(QString name);
    /// "setting.custom.password": read as localSSidName. A secret: never
    /// printed.
    static QCoro::Task<QString> localSSidPwd();
    static QCoro::Task<> saveSSidPwd(QString passphrase);
    /// "setting.forbid.input" when it is an integer, else 0.
    static QCoro::Task<qint64> getForidInputCheckValue();
    /// Stores 1 for true, 0 for false.
    static QCoro::Task<> saveForidInputCheckBox(bool checked);

    /// Whether the product starts with the user's session.
    static QCoro::Task<bool> autoStartCheckBoxValue();
    /// Turns starting with the session on or off; waits for the host, whose
    /// error fails the call.
    static QCoro::Task<> saveAutoStartCheckBoxValue(bool enabled);

    // --- pairing payloads --------------------------------------------------

    /// The hotspot-mode payload: "http://<web host>/1?t=1&d=1&sid=..&ps=..&b=0",
    /// "ps" being Base64 of the passphrase's UTF-8 bytes. A pair whose value
    /// is empty is left out.
    static QString wifiUri(const QString &ssid, const QString &passphrase);
    /// The IP-mode payload: "http://<web host>/0?t=1&d=2&sid=..&ip=..&pi=0".
    static QString wifiUriInIpMode(const QString &ssid, const QString &ip);
    /// The payload the backup page shows: the same pairs in the same order,
    /// with "t" = "5". Anything else is returned unchanged.
    static QString backupWifiUri(const QString &payload);

    /// "http://" + host + path + "?" + the pairs, form-encoded, joined with
    /// "&"; pairs with an empty value are left out (no "?" without pairs).
    static QString payloadUri(const QString &host, const QString &path,
                              const QList<std::pair<QString, QString>> &pairs);
    /// Letters, digits, "-", ".", "_", "~" as they are, a space as "+",
    /// every other UTF-8 byte as "%" and two upper-case hex digits.
    static QString formEncode(const QString &text);

    // --- texts -------------------------------------------------------------

    /// "a.b.c.d" of a version code a·1000000 + b·10000 + c·10 + d.
    static QString versionString(qint64 code);
    /// "<n>B" below 1001 bytes, else "<n.n> <unit>" (units of 1024, the
    /// next unit once past 1000): 1536 gives "1.5 KB". Rounded to the nearest
    /// on the exact value, an exact half up.
    static QString formatFileSize(double bytes);

    // --- the stored update package -------------------------------------------
    //
    // The start-up check stores a downloaded package in the data folder and
    // describes it in the registry ("update.custom.zip.path", ".md5",
    // ".version"). A stored path counts only when it names a package file
    // ("pellandor-update-<digits>.zip") directly inside the data folder.

    /// The stored package's version code is above the running program's and
    /// at least the offered one (decimal text). Nothing stored: false. Fails
    /// with UpdateVersionError when the offered text is not a decimal integer.
    static QCoro::Task<bool> zipIsNewer(QString offeredVersionCode);
    /// The stored package exists with exactly the stored MD5 (lower case).
    static QCoro::Task<bool> zipIsComplete();
    /// zipIsNewer, and only then zipIsComplete.
    static QCoro::Task<bool> zipIsAvailable(QString offeredVersionCode);
    /// Installs the stored package: checks it again, unpacks its installer
    /// (the last file entry of 1024 bytes or more) into the temporary
    /// folder, has the host start it with "/S" as a program, then deletes
    /// the package and the installer. A package that fails its check is
    /// deleted and nothing is started. Never fails; reports nothing.
    static QCoro::Task<> decodeAndExecute();

    /// Entries smaller than this are not taken for the installer.
    static constexpr qint64 installerMinimumSize = 1024;
};

/// An offered version code that is not a decimal integer.
class UpdateVersionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// Shows the text as a short toast over the current window (nothing when
/// the instance has no window).
void showToast(const QString &text);

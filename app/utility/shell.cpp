#include "app/utility/shell.h"

#include "app/utility/user_directory.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

namespace {

using WifiResult = std::optional<QMap<QString, QString>>;

bool isNone(const QCborValue &v) {
    return v.isNull() || v.isUndefined();
}

QString text(const QCborValue &v, const QString &method, const QString &fallback) {
    if (isNone(v)) return fallback;
    if (!v.isString()) throw ReplyTypeError(method, QStringLiteral("a text"), v);
    return v.toString();
}

std::optional<QString> optionalText(const QCborValue &v, const QString &method) {
    if (isNone(v)) return std::nullopt;
    if (!v.isString()) throw ReplyTypeError(method, QStringLiteral("a text"), v);
    return v.toString();
}

qint64 integer(const QCborValue &v, const QString &method, qint64 fallback) {
    if (isNone(v)) return fallback;
    if (!v.isInteger()) throw ReplyTypeError(method, QStringLiteral("an integer"), v);
    return v.toInteger();
}

std::optional<qint64> optionalInteger(const QCborValue &v, const QString &method) {
    if (isNone(v)) return std::nullopt;
    if (!v.isInteger()) throw ReplyTypeError(method, QStringLiteral("an integer"), v);
    return v.toInteger();
}

bool flag(const QCborValue &v, const QString &method) {
    if (isNone(v)) return false;
    if (!v.isBool()) throw ReplyTypeError(method, QStringLiteral("a flag"), v);
    return v.toBool();
}

QStringList textList(const QCborValue &v, const QString &method) {
    QStringList out;
    if (isNone(v)) return out;
    if (!v.isArray()) throw ReplyTypeError(method, QStringLiteral("a list of texts"), v);
    for (const QCborValue &e : v.toArray()) {
        if (!e.isString()) throw ReplyTypeError(method, QStringLiteral("a list of texts"), v);
        out.append(e.toString());
    }
    return out;
}

// "zipOpenFile", "zipWriteFile", "zipCloseFile": 0 is success, anything
// else (a missing status counts as -1) is a ZipError with that code.
void zipStatus(const QCborValue &v, const QString &method) {
    const qint64 status = integer(v, method, -1);
    if (status != 0) throw ZipError(status);
}

// The reading side succeeds only on exactly the integer 0.
void unzipStatus(const QCborValue &v) {
    if (!(v.isInteger() && v.toInteger() == 0)) throw UnzipError();
}

QCoro::Task<QCborValue> call(QString method, QCborArray arguments) {
    return Shell::channel().invoke(method, std::move(arguments));
}

QCoro::Task<QString> textFact(QString method) {
    const QCborValue v = co_await call(method, QCborArray());
    co_return text(v, method, QString());
}

QCoro::Task<qint64> integerFact(QString method) {
    const QCborValue v = co_await call(method, QCborArray());
    co_return integer(v, method, 0);
}

QCoro::Task<bool> flagFact(QString method) {
    const QCborValue v = co_await call(method, QCborArray());
    co_return flag(v, method);
}

QCoro::Task<> sleepPrecisely(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

QCoro::Task<WifiResult> startWifiOnce(QString ssid, QString passphrase) {
    const QString method = QStringLiteral("startWifi");
    QCborArray args{ssid, passphrase};
    const QCborValue v = co_await call(method, std::move(args));
    if (isNone(v)) co_return WifiResult();
    if (!v.isMap()) throw ReplyTypeError(method, QStringLiteral("a map of texts"), v);
    QMap<QString, QString> map;
    const QCborMap reply = v.toMap();
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (!it.key().isString() || !it.value().isString()) {
            throw ReplyTypeError(method, QStringLiteral("a map of texts"), v);
        }
        map.insert(it.key().toString(), it.value().toString());
    }
    co_return WifiResult(std::move(map));
}

struct ShellState {
    std::unique_ptr<MethodChannelMapper> channel;
    QSizeF windowSize{0, 0};

    LazyShared<QString> promotionChannel{[] { return textFact(QStringLiteral("promotionChannel")); }};
    LazyShared<QString> releaseChannel{[] { return textFact(QStringLiteral("releaseChannel")); }};
    LazyShared<QString> nation{[] { return textFact(QStringLiteral("nation")); }};
    LazyShared<QString> computerName{[] { return textFact(QStringLiteral("computerName")); }};
    LazyShared<qint64> screenWidth{[] { return integerFact(QStringLiteral("screenWidth")); }};
    LazyShared<qint64> screenHeight{[] { return integerFact(QStringLiteral("screenHeight")); }};
    LazyShared<QString> deviceCategory{[] { return textFact(QStringLiteral("deviceCategory")); }};
    LazyShared<QString> appVersion{[] { return textFact(QStringLiteral("appVersion")); }};
    LazyShared<QString> osVersion{[] { return textFact(QStringLiteral("osVersion")); }};
    LazyShared<bool> supportWifiDirect{[] { return flagFact(QStringLiteral("supportWifiDirect")); }};
    LazyShared<QString> path{[] { return textFact(QStringLiteral("path")); }};
};

std::unique_ptr<ShellState> g_state;

ShellState &state() {
    if (!g_state) {
        g_state = std::make_unique<ShellState>();
    }
    return *g_state;
}

} // namespace

ReplyTypeError::ReplyTypeError(const QString &method, const QString &expected, const QCborValue &got)
    : std::runtime_error(QStringLiteral("Shell.%1: expected %2, the host answered %3")
                             .arg(method, expected, channel_detail::kindName(got))
                             .toStdString()) {}

ZipError::ZipError(qint64 code)
    : std::runtime_error(QStringLiteral("ZipError(%1)").arg(code).toStdString()), _code(code),
      _message(std::make_shared<LazyShared<std::optional<QString>>>([code] { return Shell::zipErrorMessage(code); })) {}

QCoro::Task<std::optional<QString>> ZipError::message() const {
    return _message->get();
}

const QString Shell::channelName = QStringLiteral("com.pellandor.platform.windows.shell");
const QString Shell::autoStartKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString Shell::autoStartValue = QStringLiteral("Pellandor");

MethodChannelMapper &Shell::channel() {
    ShellState &s = state();
    if (!s.channel) {
        s.channel = std::make_unique<MethodChannelMapper>(channelName);
    }
    return *s.channel;
}

void Shell::setup() {
    MethodChannelMapper &c = channel();
    c.set(QStringLiteral("onWindowSizeChanged"), MethodChannelMapper::handler<double, double>([](double w, double h) {
              state().windowSize = QSizeF(w, h);
          }));
    c.set(QStringLiteral("alreadyRunning"), MethodChannelMapper::handler<QCborArray>([](const QCborArray &) {
              // A second start of the program; this instance has nothing to do.
          }));
    c.post(QStringLiteral("didFinishLaunching"), {});
    detach(promotionChannel(), QStringLiteral("Shell.promotionChannel"));
}

void Shell::reset() {
    g_state.reset();
    WindowsUserDirectory::forget();
}

QSizeF Shell::windowSize() {
    return state().windowSize;
}

void Shell::registerCallback(const QString &name, MethodChannelMapper::Handler handler) {
    MethodChannelMapper &c = channel();
    c.set(name, std::move(handler));
    c.post(QStringLiteral("registerCallback"), QCborArray{name, name});
}

void Shell::invokeCallback(const QString &name, QCborArray arguments) {
    channel().post(QStringLiteral("invokeCallback"), QCborArray{name, arguments});
}

// --- facts -------------------------------------------------------------------

QCoro::Task<QString> Shell::promotionChannel() { return state().promotionChannel.get(); }
QCoro::Task<QString> Shell::releaseChannel() { return state().releaseChannel.get(); }
QCoro::Task<QString> Shell::nation() { return state().nation.get(); }
QCoro::Task<QString> Shell::computerName() { return state().computerName.get(); }
QCoro::Task<qint64> Shell::screenWidth() { return state().screenWidth.get(); }
QCoro::Task<qint64> Shell::screenHeight() { return state().screenHeight.get(); }
QCoro::Task<QString> Shell::deviceCategory() { return state().deviceCategory.get(); }
QCoro::Task<QString> Shell::appVersion() { return state().appVersion.get(); }
QCoro::Task<QString> Shell::osVersion() { return state().osVersion.get(); }
QCoro::Task<bool> Shell::supportWifiDirect() { return state().supportWifiDirect.get(); }
QCoro::Task<QString> Shell::path() { return state().path.get(); }

// --- window --------------------------------------------------------------------

void Shell::showWindow() {
    channel().post(QStringLiteral("showWindow"), {});
}

QCoro::Task<bool> Shell::createWindow(QString name, QString title, qint64 width, qint64 height, QStringList arguments,
                                      bool isTopMost) {
    const QString method = QStringLiteral("createWindow");
    QCborArray args{name,  title, QCborValue(nullptr), QCborValue(nullptr), width, height, true, isTopMost,
                    QCborArray::fromStringList(arguments)};
    const QCborValue v = co_await call(method, std::move(args));
    co_return flag(v, method);
}

void Shell::setMinTrackSize(qint64 width, qint64 height) {
    channel().post(QStringLiteral("setMinTrackSize"), QCborArray{width, height});
}

void Shell::setHitTestArea(const QList<PlatformWindowsHitTestItem> &items) {
    // The call's one argument is the list of the areas' maps itself.
    QCborArray maps;
    for (const PlatformWindowsHitTestItem &item : items) {
        maps.append(item.asMap());
    }
    channel().post(QStringLiteral("setHitTestArea"), std::move(maps));
}

void Shell::syscommand(qint64 code) {
    channel().post(QStringLiteral("syscommand"), QCborArray{code});
}

// --- system services -----------------------------------------------------------

QCoro::Task<bool> Shell::execute(QString file, std::optional<QString> parameters, std::optional<QString> directory) {
    const QString method = QStringLiteral("execute");
    QCborArray args{QStringLiteral("open"), file, parameters ? QCborValue(*parameters) : QCborValue(nullptr),
                    directory ? QCborValue(*directory) : QCborValue(nullptr)};
    const QCborValue v = co_await call(method, std::move(args));
    co_return flag(v, method);
}

QCoro::Task<std::optional<QString>> Shell::showOpenFileDialog(QStringList filters, QString folder) {
    const QString method = QStringLiteral("showOpenFileDialog");
    QCborArray args{QCborArray::fromStringList(filters), 0, folder};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalText(v, method);
}

QCoro::Task<std::optional<QString>> Shell::showBrowseFolderDialog() {
    const QString method = QStringLiteral("showBrowseFolderDialog");
    QCborArray args{QString(), QString()};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalText(v, method);
}

QCoro::Task<std::optional<QString>> Shell::specialFolderPath(PlatformWindowsSpecialFolderPath folder) {
    const QString method = QStringLiteral("specialFolderPath");
    QCborArray args{folder.csidl()};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalText(v, method);
}

QCoro::Task<> Shell::repairBrowserExtension() {
    co_await call(QStringLiteral("repairBrowserExtension"), QCborArray());
}

// --- network -------------------------------------------------------------------

QCoro::Task<Shell::AddressGroups> Shell::ipAddress() {
    const QString method = QStringLiteral("ipAddress");
    const QCborValue v = co_await call(method, QCborArray());
    AddressGroups groups;
    if (isNone(v)) co_return groups;
    if (!v.isMap()) throw ReplyTypeError(method, QStringLiteral("a map of address lists"), v);
    const QCborMap map = v.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.key().isString()) throw ReplyTypeError(method, QStringLiteral("a map of address lists"), v);
        if (!it.value().isArray()) throw ReplyTypeError(method, QStringLiteral("a map of address lists"), v);
        groups.append({it.key().toString(), textList(it.value(), method)});
    }
    co_return groups;
}

QCoro::Task<QStringList> Shell::ipAddressList() {
    const AddressGroups groups = co_await ipAddress();
    QStringList all;
    for (const auto &group : groups) {
        all.append(group.second);
    }
    co_return all;
}

QCoro::Task<QStringList> Shell::connectedWlanNetworkSSID() {
    const QString method = QStringLiteral("connectedWlanNetworkSSID");
    const QCborValue v = co_await call(method, QCborArray());
    co_return textList(v, method);
}

QCoro::Task<std::optional<QMap<QString, QString>>> Shell::startWifi(QString ssid, QString passphrase) {
    WifiResult first = co_await startWifiOnce(ssid, passphrase);
    if (first) co_return first;
    // Where Wi-Fi Direct is present a failed start is final; the older
    // hosted network sometimes needs a moment after the first attempt.
    const bool wifiDirect = co_await supportWifiDirect();
    if (wifiDirect) co_return WifiResult();
    co_await sleepPrecisely(std::chrono::seconds(4));
    WifiResult second = co_await startWifiOnce(ssid, passphrase);
    co_return second;
}

// --- registry and auto-start -----------------------------------------------------

QCoro::Task<QCborValue> Shell::regReadKey(QString key, QString name) {
    const QString method = QStringLiteral("regReadKey");
    QCborArray args{key, name, true};
    const QCborValue v = co_await call(method, std::move(args));
    if (isNone(v)) co_return QCborValue(nullptr);
    if (!(v.isString() || v.isInteger() || v.isByteArray())) {
        throw ReplyTypeError(method, QStringLiteral("a text, an integer or bytes"), v);
    }
    co_return v;
}

QCoro::Task<bool> Shell::regWriteKey(QString key, QString name, QCborValue data) {
    const QString method = QStringLiteral("regWriteKey");
    QCborArray args{key, name, data, true};
    const QCborValue v = co_await call(method, std::move(args));
    co_return flag(v, method);
}

QCoro::Task<bool> Shell::regDeleteKey() {
    const QString method = QStringLiteral("regDeleteKey");
    QCborArray args{autoStartKey, autoStartValue, true};
    const QCborValue v = co_await call(method, std::move(args));
    co_return flag(v, method);
}

QCoro::Task<bool> Shell::setAutoStartup(bool enabled) {
    if (!enabled) {
        const bool deleted = co_await regDeleteKey();
        co_return deleted;
    }
    const QString program = co_await path();
    const bool written = co_await regWriteKey(autoStartKey, autoStartValue, program);
    co_return written;
}

QCoro::Task<bool> Shell::isAutoStartup() {
    const QCborValue stored = co_await regReadKey(autoStartKey, autoStartValue);
    const QString program = co_await path();
    co_return stored.isString() && stored.toString() == program;
}

// --- zip engine --------------------------------------------------------------------

QCoro::Task<std::optional<qint64>> Shell::zipOpenArchive(QString path) {
    const QString method = QStringLiteral("zipOpenArchive");
    QCborArray args{path, false, true};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalInteger(v, method);
}

QCoro::Task<> Shell::zipOpenFile(qint64 handle, QString name) {
    const QString method = QStringLiteral("zipOpenFile");
    QCborArray args{handle, name};
    const QCborValue v = co_await call(method, std::move(args));
    zipStatus(v, method);
}

QCoro::Task<> Shell::zipWriteFile(qint64 handle, QByteArray bytes) {
    const QString method = QStringLiteral("zipWriteFile");
    QCborArray args{handle, bytes};
    const QCborValue v = co_await call(method, std::move(args));
    zipStatus(v, method);
}

QCoro::Task<> Shell::zipCloseFile(qint64 handle) {
    const QString method = QStringLiteral("zipCloseFile");
    QCborArray args{handle};
    const QCborValue v = co_await call(method, std::move(args));
    zipStatus(v, method);
}

QCoro::Task<> Shell::zipCloseArchive(qint64 handle) {
    QCborArray args{handle};
    co_await call(QStringLiteral("zipCloseArchive"), std::move(args));
}

QCoro::Task<std::optional<QString>> Shell::zipErrorMessage(qint64 code) {
    const QString method = QStringLiteral("zipErrorMessage");
    QCborArray args{code};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalText(v, method);
}

QCoro::Task<std::optional<qint64>> Shell::unzipOpenArchive(QString path) {
    const QString method = QStringLiteral("unzipOpenArchive");
    QCborArray args{path, true};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalInteger(v, method);
}

QCoro::Task<QCborMap> Shell::unzipFileInfo(qint64 handle) {
    const QString method = QStringLiteral("unzipFileInfo");
    QCborArray args{handle};
    const QCborValue v = co_await call(method, std::move(args));
    if (isNone(v)) throw UnzipError();
    if (!v.isMap()) throw ReplyTypeError(method, QStringLiteral("a map"), v);
    const QCborMap info = v.toMap();
    const QCborValue errcode = info.value(QStringLiteral("errcode"));
    if (!errcode.isInteger()) {
        throw ReplyTypeError(method, QStringLiteral("a map with an integer \"errcode\""), errcode);
    }
    if (errcode.toInteger() < 0) throw UnzipError();
    co_return info;
}

QCoro::Task<> Shell::unzipOpenFile(qint64 handle, QString name) {
    QCborArray args{handle, name, QCborValue(nullptr)};
    const QCborValue v = co_await call(QStringLiteral("unzipOpenFile"), std::move(args));
    unzipStatus(v);
}

QCoro::Task<std::optional<QByteArray>> Shell::unzipReadFile(qint64 handle, qint64 count) {
    const QString method = QStringLiteral("unzipReadFile");
    QCborArray args{handle, count};
    const QCborValue v = co_await call(method, std::move(args));
    if (isNone(v)) co_return std::optional<QByteArray>();
    if (!v.isByteArray()) throw ReplyTypeError(method, QStringLiteral("bytes"), v);
    co_return std::optional<QByteArray>(v.toByteArray());
}

QCoro::Task<> Shell::unzipCloseFile(qint64 handle) {
    QCborArray args{handle};
    const QCborValue v = co_await call(QStringLiteral("unzipCloseFile"), std::move(args));
    unzipStatus(v);
}

QCoro::Task<> Shell::unzipCloseArchive(qint64 handle) {
    QCborArray args{handle};
    const QCborValue v = co_await call(QStringLiteral("unzipCloseArchive"), std::move(args));
    unzipStatus(v);
}

// --- native files ------------------------------------------------------------------

QCoro::Task<std::optional<qint64>> Shell::nativeOpenWriteFile(QString path) {
    const QString method = QStringLiteral("nativeOpenWriteFile");
    QCborArray args{path};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalInteger(v, method);
}

QCoro::Task<bool> Shell::nativeWriteFileData(qint64 handle, QByteArray bytes) {
    const QString method = QStringLiteral("nativeWriteFileData");
    QCborArray args{handle, bytes};
    const QCborValue v = co_await call(method, std::move(args));
    co_return flag(v, method);
}

QCoro::Task<std::optional<qint64>> Shell::nativeSetFilePointer(qint64 handle) {
    const QString method = QStringLiteral("nativeSetFilePointer");
    QCborArray args{handle, 2, 0};
    const QCborValue v = co_await call(method, std::move(args));
    co_return optionalInteger(v, method);
}

QCoro::Task<bool> Shell::nativeCloseWriteFile(qint64 handle) {
    const QString method = QStringLiteral("nativeCloseWriteFile");
    QCborArray args{handle};
    const QCborValue v = co_await call(method, std::move(args));
    co_return flag(v, method);
}

#include "app/utility/application.h"

#include "app/common/async.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/shell.h"

#include <QDebug>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace {

QByteArray newIdentifier() {
    // QUuid::createUuid() makes version 4 (random) UUIDs from the system's
    // secure source.
    return QUuid::createUuid().toRfc4122();
}

QCoro::Task<QString> loadBorviId() {
    const QCborValue stored = co_await Shell::regReadKey(Application::identifierKey, Application::identifierName);
    QByteArray bytes;
    std::optional<QString> text;
    if (stored.isByteArray() && stored.toByteArray().size() == 16) {
        bytes = stored.toByteArray();
        text = Application::uuidText(bytes);
        if (!text) {
            // Sixteen bytes that are no UUID would fail every later run the
            // same way (and with it pairing); replace them like a missing value.
            qWarning().noquote() << "Application borviId: the stored identifier is no UUID; a new one replaces it";
        }
    }
    if (!text) {
        bytes = newIdentifier();
        text = Application::uuidText(bytes);
        detach(Shell::regWriteKey(Application::identifierKey, Application::identifierName, bytes),
               QStringLiteral("Application.borviId write"));
    }
    if (!text) {
        throw IdentifierFormatError("the new device identifier is no UUID");
    }
    qInfo().noquote() << "borvi id: u." + *text;
    co_return QStringLiteral("u.") + *text;
}

QCoro::Task<QString> loadVerName() {
    QString name = co_await Shell::appVersion();
    co_return name;
}

struct ApplicationState {
    LazyShared<QString> borviId{[] { return loadBorviId(); }};
    LazyShared<QString> verName{[] { return loadVerName(); }};
};

std::unique_ptr<ApplicationState> g_state;

ApplicationState &state() {
    if (!g_state) {
        g_state = std::make_unique<ApplicationState>();
    }
    return *g_state;
}

} // namespace

const QString Application::identifierKey = QStringLiteral("SOFTWARE\\Pellandor Team");
const QString Application::identifierName = QStringLiteral("identifier");

QCoro::Task<QString> Application::borviId() {
    return state().borviId.get();
}

QCoro::Task<QString> Application::verName() {
    return state().verName.get();
}

QCoro::Task<qint64> Application::ver() {
    const QString name = co_await verName();
    co_return versionCode(name);
}

QCoro::Task<QString> Application::country() {
    const QString nation = co_await Shell::nation();
    co_return nation.toLower();
}

QCoro::Task<std::optional<QString>> Application::firstConnectedSSID() {
    const QStringList names = co_await Shell::connectedWlanNetworkSSID();
    if (names.isEmpty()) co_return std::optional<QString>();
    co_return std::optional<QString>(names.first());
}

QCoro::Task<ADUser> Application::makeUser(QString ip, QString httpPort) {
    ADUser user;
    user.id = co_await borviId();
    user.osVer = co_await Shell::osVersion();
    user.deviceCategory = co_await Shell::deviceCategory();
    user.screenWidth = co_await Shell::screenWidth();
    user.screenHeight = co_await Shell::screenHeight();
    user.appVer = co_await ver();
    user.userName = co_await Shell::computerName();
    user.ip = ip;
    user.httpPort = httpPort;
    user.deviceModel = QStringLiteral("pc");
    user.osType = QStringLiteral("windows");
    // A constant: the host's release channel describes the build, not the peer.
    user.releaseChannel = QStringLiteral("release");
    user.status = QStringLiteral("IDLE");
    user.appId = QStringLiteral("com.pellandor.app.pc");
    user.userIcon = 0;
    user.features = ADUser::Json::object();
    user.extraInfo = ADUser::Json::object();
    co_return user;
}

qint64 Application::versionCode(const QString &versionName) {
    const QStringList parts = (versionName + QStringLiteral("...")).split(QLatin1Char('.'));
    quint64 digits[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const qint64 value = parts.at(i).toLongLong(&ok, 10);
        digits[i] = ok ? quint64(value) : 0;
    }
    // Unsigned arithmetic: absurd parts wrap instead of overflowing.
    const quint64 code = ((digits[0] * 100 + digits[1]) * 1000 + digits[2]) * 10 + digits[3];
    return qint64(code);
}

std::optional<QString> Application::uuidText(const QByteArray &bytes) {
    if (bytes.size() != 16) {
        return std::nullopt;
    }
    const QString text = QUuid::fromRfc4122(QByteArrayView(bytes)).toString(QUuid::WithoutBraces).toLower();
    if (text == QLatin1String("00000000-0000-0000-0000-000000000000")) {
        return text;
    }
    const QChar version = text.at(14); // first digit of the third group
    const QChar variant = text.at(19); // first digit of the fourth group
    const bool versionOk = version >= QLatin1Char('1') && version <= QLatin1Char('5');
    const bool variantOk = QStringLiteral("89ab").contains(variant);
    if (!versionOk || !variantOk) {
        return std::nullopt;
    }
    return text;
}

void Application::reset() {
    g_state.reset();
}

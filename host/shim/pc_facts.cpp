#include "host/shim/pc_facts.h"

#include "host/common/host_environment.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkInterface>
#include <QProcess>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>

#include <memory>

namespace pc_facts {

namespace {

QSize screenPixels() {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QSizeF logical = screen->size();
    const qreal ratio = screen->devicePixelRatio();
    return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

QString osVersion() {
    // A dotted number, as the presence message reads it ("12", "6.1").
    const QString product = QSysInfo::productVersion();
    bool numeric = !product.isEmpty();
    for (QChar c : product) {
        if (!c.isDigit() && c != QLatin1Char('.')) numeric = false;
    }
    if (numeric) return product;
    const QStringList kernel = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    if (kernel.size() >= 2) {
        QString minor = kernel.at(1);
        while (!minor.isEmpty() && !minor.back().isDigit()) minor.chop(1);
        return kernel.at(0) + QLatin1Char('.') + minor;
    }
    return QString();
}

QString country() {
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory) return QString();
    return QLocale::territoryToCode(territory);
}

QString programPath() {
    const QString program = qEnvironmentVariable(host_env::kProgram);
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

} // namespace

bool isFact(const QString &name) {
    static const QStringList names = {
        QStringLiteral("promotionChannel"), QStringLiteral("releaseChannel"), QStringLiteral("nation"),
        QStringLiteral("computerName"),     QStringLiteral("screenWidth"),    QStringLiteral("screenHeight"),
        QStringLiteral("deviceCategory"),   QStringLiteral("appVersion"),     QStringLiteral("osVersion"),
        QStringLiteral("supportWifiDirect"), QStringLiteral("path"),
    };
    return names.contains(name);
}

std::optional<QCborValue> fact(const QString &name) {
    if (name == QLatin1String("promotionChannel")) return QCborValue(QStringLiteral("linux-dev"));
    if (name == QLatin1String("releaseChannel")) return QCborValue(QStringLiteral("release"));
    if (name == QLatin1String("nation")) return QCborValue(country());
    if (name == QLatin1String("computerName")) return QCborValue(QSysInfo::machineHostName());
    if (name == QLatin1String("screenWidth")) return QCborValue(qint64(screenPixels().width()));
    if (name == QLatin1String("screenHeight")) return QCborValue(qint64(screenPixels().height()));
    if (name == QLatin1String("deviceCategory")) return QCborValue(QStringLiteral("PC"));
    if (name == QLatin1String("appVersion")) return QCborValue(host_env::applicationVersion());
    if (name == QLatin1String("osVersion")) return QCborValue(osVersion());
    if (name == QLatin1String("supportWifiDirect")) return QCborValue(false);
    if (name == QLatin1String("path")) return QCborValue(programPath());
    return std::nullopt;
}

QCborMap addressGroups() {
    QCborMap groups;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) continue;
        QCborArray addresses;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) {
                addresses.append(ip.toString());
            }
        }
        if (!addresses.isEmpty()) groups.insert(iface.name(), addresses);
    }
    return groups;
}

std::optional<QString> ssidFromIwLink(const QByteArray &output) {
    for (const QByteArray &rawLine : output.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("SSID: ")) continue;
        const QByteArray escaped = line.mid(6);
        QByteArray bytes;
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped.at(i) == '\\' && i + 3 < escaped.size() && escaped.at(i + 1) == 'x') {
                bool ok = false;
                const int value = escaped.mid(i + 2, 2).toInt(&ok, 16);
                if (ok) {
                    bytes.append(char(value));
                    i += 3;
                    continue;
                }
            }
            bytes.append(escaped.at(i));
        }
        return QString::fromUtf8(bytes);
    }
    return std::nullopt;
}

void connectedSsids(QObject *context, std::function<void(QStringList)> done) {
    QStringList wireless;
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (QFileInfo::exists(net.filePath(name) + QStringLiteral("/wireless"))) wireless.append(name);
    }
    struct State {
        int waiting = 0;
        QStringList names;
        std::function<void(QStringList)> done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->waiting = int(wireless.size());
    if (wireless.isEmpty()) {
        QTimer::singleShot(0, context, [state] { state->done({}); });
        return;
    }
    for (const QString &iface : wireless) {
        auto *process = new QProcess(context);
        auto finish = [state, process](std::optional<QString> ssid) {
            if (process->property("answered").toBool()) return;
            process->setProperty("answered", true);
            if (ssid && !ssid->isEmpty()) state->names.append(*ssid);
            if (--state->waiting == 0) state->done(state->names);
            process->deleteLater();
        };
        QObject::connect(process, &QProcess::finished, context, [process, finish](int, QProcess::ExitStatus) {
            finish(ssidFromIwLink(process->readAllStandardOutput()));
        });
        QObject::connect(process, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) finish(std::nullopt); // no iw here
        });
        QTimer::singleShot(3000, process, [process, finish] {
            process->kill();
            finish(std::nullopt);
        });
        process->start(QStringLiteral("iw"), {QStringLiteral("dev"), iface, QStringLiteral("link")});
    }
}

} // namespace pc_facts

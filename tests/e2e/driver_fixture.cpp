#include "tests/e2e/driver_fixture.h"

#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <unistd.h>

DriverFixture::DriverFixture(QObject *parent) : QObject(parent) {
    connect(&_server, &QLocalServer::newConnection, this, &DriverFixture::onConnection);
}

bool DriverFixture::listen(const QString &path) { return _server.listen(path); }

void DriverFixture::onConnection() {
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        auto window = std::make_unique<Window>();
        Window *w = window.get();
        w->link = new HostLink(socket, this);
        connect(w->link, &HostLink::messageReceived, this, [this, w](const QCborMap &m) {
            const QString type = host_ipc::typeOf(m);
            if (type == QLatin1String("result")) {
                w->results[m.value(QStringLiteral("id")).toInteger()] = m;
            } else if (type == QLatin1String("event")) {
                if (m.value(QStringLiteral("event")).toString() == QLatin1String("hello")) {
                    w->pid = m.value(QStringLiteral("pid")).toInteger();
                    w->name = m.value(QStringLiteral("window")).toString();
                    for (const QCborValue &word : m.value(QStringLiteral("words")).toArray())
                        w->words.append(word.toString());
                    _pids.insert(w->pid);
                }
                w->events.append(m);
            }
        });
        connect(w->link, &HostLink::closed, this, [w] { w->ended = true; });
        _windows.push_back(std::move(window));
    }
}

DriverFixture::Window *DriverFixture::waitWindow(const QString &name, int deadlineMs) {
    Window *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (auto it = _windows.rbegin(); it != _windows.rend(); ++it) {
                if ((*it)->name == name && !(*it)->ended && hasEvent(**it, QStringLiteral("started"))) {
                    found = it->get();
                    return true;
                }
            }
            return false;
        },
        deadlineMs);
    return found;
}

bool DriverFixture::hasEvent(const Window &w, const QString &event) {
    for (const QCborMap &e : w.events)
        if (e.value(QStringLiteral("event")).toString() == event) return true;
    return false;
}

std::optional<QCborMap> DriverFixture::waitEvent(Window *w, const QString &event, int deadlineMs) {
    std::optional<QCborMap> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QCborMap &e : w->events) {
                if (e.value(QStringLiteral("event")).toString() == event) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        deadlineMs);
    return found;
}

QCborMap DriverFixture::command(Window *w, const QString &name, QCborMap fields, int deadlineMs) {
    const qint64 id = _nextCommand++;
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("command"), name);
    w->link->send(host_ipc::makeControl(QStringLiteral("command"), fields));
    (void)QTest::qWaitFor([&] { return w->results.count(id) > 0 || w->ended; }, deadlineMs);
    const auto it = w->results.find(id);
    if (it == w->results.end())
        return QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no answer")}};
    return it->second;
}

// --- the product in its namespaces ---------------------------------------------------------

namespace {
// Kills a process of ours by its id, unless the id now names another program.
void killIfStill(qint64 pid, const QByteArray &program) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid > 0 && comm.open(QIODevice::ReadOnly) && program.startsWith(comm.readAll().trimmed()))
        ::kill(pid_t(pid), SIGKILL);
}
} // namespace

ProductFixture::ProductFixture(QObject *parent) : QObject(parent) {}

ProductFixture::~ProductFixture() {
    killEverything();
    _ns.remove();
}

QString ProductFixture::unavailable() {
    if (::geteuid() != 0) return QStringLiteral("needs root: it makes network namespaces and the hotspot serves DHCP on port 67");
    if (netns::run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")}) != 0)
        return QStringLiteral("'ip netns' is not available");
    if (netns::run(QStringLiteral("busybox"), {QStringLiteral("udhcpc"), QStringLiteral("--help")}) < 0)
        return QStringLiteral("busybox is not installed");
    return {};
}

QString ProductFixture::setUp(const QString &tag, const QString &pcAddress, const QString &passphrase,
                              bool configureLease) {
    if (!_root.isValid()) return QStringLiteral("no temporary folder");
    const QString bin = qEnvironmentVariable("HOST_E2E_HOST_BIN");
    const QString version = path(QStringLiteral("prog/3.0.0.2"));
    _launcher = path(QStringLiteral("prog/pellandor"));
    if (!QDir().mkpath(version) || !QFile::copy(qEnvironmentVariable("HOST_E2E_LAUNCHER"), _launcher) ||
        !QFile::setPermissions(_launcher, QFile::permissions(_launcher) | QFile::ExeOwner))
        return QStringLiteral("cannot copy the launcher to ") + _launcher;
    for (const char *name : {"libpellandor.so", "pellandor-host", "pellandor-window", "libcorvina2.so"}) {
        const QString target = bin + QLatin1Char('/') + QLatin1String(name);
        if (!QFile::exists(target) || !QFile::link(target, version + QLatin1Char('/') + QLatin1String(name)))
            return QStringLiteral("cannot install ") + target;
    }
    if (!QDir().mkpath(sandbox() + QStringLiteral("/Documents")) || !QDir().mkpath(dataFolder()))
        return QStringLiteral("cannot make the sandbox");
    if (!passphrase.isEmpty() &&
        !e2e::writeFile(dataFolder() + QStringLiteral("/install.json"),
                        "{\"hotspot_passphrase\": \"" + passphrase.toUtf8() + "\"}"))
        return QStringLiteral("cannot write install.json");
    if (!netns::writeUdhcpcScript(path(QStringLiteral("udhcpc.sh")), path(QStringLiteral("leases.log")), configureLease))
        return QStringLiteral("cannot write the DHCP script");
    const QString failed = _ns.create(tag, pcAddress + QStringLiteral("/24"));
    if (!failed.isEmpty()) return failed;
    if (!QTest::qWaitFor([this] { return _ns.serverCarrier(); }, 5000)) return QStringLiteral("the veth pair has no carrier");
    if (!_driver.listen(path(QStringLiteral("driver.sock")))) return QStringLiteral("the driver cannot listen");
    return {};
}

QProcessEnvironment ProductFixture::environment(bool withHostedInterface) const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("PELLANDOR_SANDBOX"), sandbox());
    e.insert(QStringLiteral("PELLANDOR_TEST_DRIVER"), _driver.serverName());
    if (withHostedInterface) {
        e.insert(QStringLiteral("CORVINA2_HOSTED_INTERFACE"), _ns.serverIf);
    } else {
        e.remove(QStringLiteral("CORVINA2_HOSTED_INTERFACE"));
    }
    return e;
}

ProductFixture::Product *ProductFixture::launch(const QProcessEnvironment &environment) {
    auto product = std::make_unique<Product>();
    product->process = std::make_unique<QProcess>();
    QProcess *p = product->process.get();
    Product *raw = product.get();
    p->setProcessEnvironment(environment);
    p->setProcessChannelMode(QProcess::MergedChannels);
    connect(p, &QProcess::readyRead, this, [raw, p] { raw->output += p->readAll(); });
    p->start(QStringLiteral("ip"), _ns.inServer({_launcher}));
    _products.push_back(std::move(product));
    return raw;
}

bool ProductFixture::ended(Product *product, int deadlineMs) {
    QProcess *p = product->process.get();
    const bool done = QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, deadlineMs);
    product->output += p->readAll();
    return done;
}

qint64 ProductFixture::hostPid() const {
    QFile lock(sandbox() + QStringLiteral("/run/host.lock"));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

bool ProductFixture::processGone(qint64 pid) { return pid <= 0 || ::kill(pid_t(pid), 0) != 0; }

void ProductFixture::killEverything() {
    for (auto &phone : _phones) {
        if (phone->state() != QProcess::NotRunning) {
            phone->kill();
            phone->waitForFinished(5000);
        }
    }
    for (auto &product : _products) {
        if (product->process->state() != QProcess::NotRunning) {
            product->process->kill();
            product->process->waitForFinished(5000);
        }
    }
    killIfStill(hostPid(), "pellandor-host");
    for (qint64 pid : _driver.pids()) killIfStill(pid, "pellandor-window");
}

std::optional<QMap<QString, QString>> ProductFixture::phoneLease(QByteArray *output) {
    const QString log = path(QStringLiteral("leases.log"));
    QFile::remove(log);
    const QStringList command = _ns.inClient({"busybox", "udhcpc", "-f", "-q", "-n", "-i", _ns.clientIf, "-s",
                                              path(QStringLiteral("udhcpc.sh")), "-t", "5", "-T", "1"});
    if (netns::run(QStringLiteral("ip"), command, output, 20000) != 0) return std::nullopt;
    const auto bound = netns::events(log, QStringLiteral("bound"));
    if (bound.isEmpty()) return std::nullopt;
    return bound.first();
}

QProcess *ProductFixture::startPhone(const QStringList &arguments) {
    auto phone = std::make_unique<QProcess>();
    phone->setProcessChannelMode(QProcess::MergedChannels);
    phone->start(QStringLiteral("ip"),
                 _ns.inClient(QStringList{QStringLiteral("python3"), qEnvironmentVariable("PHONE_SIM")} + arguments));
    _phones.push_back(std::move(phone));
    return _phones.back().get();
}

QCborMap ProductFixture::value(DriverFixture::Window *w, const QString &command, QCborMap fields) {
    const QCborMap r = _driver.command(w, command, std::move(fields));
    return r.value(QStringLiteral("ok")).toBool() ? r.value(QStringLiteral("value")).toMap() : QCborMap();
}

QCborMap ProductFixture::geometry(DriverFixture::Window *w, const QString &item) {
    return value(w, QStringLiteral("geometry"), QCborMap{{QStringLiteral("name"), item}});
}

QString ProductFixture::screenshot(DriverFixture::Window *w, const QString &name) {
    const QString dir = qEnvironmentVariable("HOST_E2E_ARTIFACTS");
    const QString file = dir.isEmpty() ? path(name) : dir + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(file).path());
    const QCborMap r = _driver.command(w, QStringLiteral("screenshot"), QCborMap{{QStringLiteral("path"), file}});
    return r.value(QStringLiteral("ok")).toBool() ? file : QString();
}

namespace e2e {

QByteArray digest(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

bool writeFile(const QString &file, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray randomBytes(qsizetype size) {
    std::vector<quint32> words(size_t(size / 4 + 1));
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), size);
}

QString findFile(const QString &folder, const QString &name) {
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace e2e

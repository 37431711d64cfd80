// The hotspot's whole road through the real processes: the launcher, the
// host process and the main window run inside a "PC" network namespace whose
// veth end plays the hosted network (CORVINA2_HOSTED_INTERFACE); the window's
// application starts the hotspot through its own Shell; the host opens it
// with the hotspot library; busybox udhcpc in the "phone" namespace at the
// other end of the veth pair gets an address from the library's DHCP server.
// Without the interface the same start answers nothing and the application
// falls back to its local-network address.
//
// Needs root (it makes the namespaces, which it removes again, and the server
// binds port 67); skips otherwise. Traffic stays between the two namespaces;
// every wait has a deadline and every process started here is killed.
#include "tests/corvina2/netns_support.h"
#include "tests/e2e/driver_fixture.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Window = DriverFixture::Window;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
const QString kPcAddress = QStringLiteral("10.78.0.1");
const QString kSsid = QStringLiteral("Pellandor-E2E");
const QString kPassphrase = QStringLiteral("e2e-pass-47118263");

// One start of the product and everything it printed.
struct Product {
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

} // namespace

class HotspotE2E : public QObject {
    Q_OBJECT

    netns::NamespacePair _ns; // server side: the PC; client side: the phone
    QTemporaryDir _root;
    QString _launcher;
    DriverFixture _driver;
    std::vector<std::unique_ptr<Product>> _products;

    QString path(const QString &name) const { return _root.filePath(name); }
    QString sandbox() const { return path(QStringLiteral("sandbox")); }

    Product *launch(bool withHostedInterface) {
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
        auto product = std::make_unique<Product>();
        product->process = std::make_unique<QProcess>();
        QProcess *p = product->process.get();
        Product *raw = product.get();
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        connect(p, &QProcess::readyRead, this, [raw, p] { raw->output += p->readAll(); });
        // `ip netns exec` becomes the launcher: everything it starts lives in the PC's namespace.
        p->start(QStringLiteral("ip"), _ns.inServer({_launcher}));
        _products.push_back(std::move(product));
        return raw;
    }

    static bool ended(Product *product, int deadlineMs) {
        QProcess *p = product->process.get();
        const bool done = QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, deadlineMs);
        product->output += p->readAll();
        return done;
    }

    /// The application's Shell::startWifi in the window: its result, map or null.
    QCborMap startWifi(Window *w) {
        return _driver.command(w, QStringLiteral("startWifi"),
                               QCborMap{{QStringLiteral("ssid"), kSsid}, {QStringLiteral("passphrase"), kPassphrase}});
    }

    qint64 hostPid() const {
        QFile lock(sandbox() + QStringLiteral("/run/host.lock"));
        return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
    }

    static bool processGone(qint64 pid) { return pid <= 0 || ::kill(pid_t(pid), 0) != 0; }

    // Kills a process of ours by its id, unless the id now names another program.
    static void killIfStill(qint64 pid, const QByteArray &program) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid > 0 && comm.open(QIODevice::ReadOnly) && program.startsWith(comm.readAll().trimmed()))
            ::kill(pid_t(pid), SIGKILL);
    }

    // Whether a plain socket can take UDP port 67 in the PC's namespace now
    // (none can while the hotspot's DHCP server holds it).
    std::optional<bool> port67FreeInPc() const {
        std::optional<bool> free;
        const QString ns = _ns.serverNs;
        std::thread t([&] {
            const int nsFd = ::open(qPrintable("/run/netns/" + ns), O_RDONLY | O_CLOEXEC);
            if (nsFd < 0) return;
            const bool entered = ::setns(nsFd, CLONE_NEWNET) == 0;
            ::close(nsFd);
            if (!entered) return;
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(67);
            free = ::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0;
            ::close(fd);
        });
        t.join();
        return free;
    }

    // A phone's DHCP client: true when it got a lease, with the lease's fields.
    std::optional<QMap<QString, QString>> phoneLease(QByteArray *output) {
        const QString log = path(QStringLiteral("leases.log"));
        QFile::remove(log);
        const QStringList command = _ns.inClient({"busybox", "udhcpc", "-f", "-q", "-n", "-i", _ns.clientIf, "-s",
                                                  path(QStringLiteral("udhcpc.sh")), "-t", "5", "-T", "1"});
        if (netns::run(QStringLiteral("ip"), command, output, 20000) != 0) return std::nullopt;
        const auto bound = netns::events(log, QStringLiteral("bound"));
        if (bound.isEmpty()) return std::nullopt;
        return bound.first();
    }

    void killEverything() {
        for (auto &product : _products) {
            if (product->process->state() != QProcess::NotRunning) {
                product->process->kill();
                product->process->waitForFinished(5000);
            }
        }
        killIfStill(hostPid(), "pellandor-host");
        for (qint64 pid : _driver.pids()) killIfStill(pid, "pellandor-window");
    }

public:
    ~HotspotE2E() override {
        killEverything();
        _ns.remove();
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) QSKIP("needs root: it makes network namespaces and the hotspot serves DHCP on port 67");
        if (netns::run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")}) != 0)
            QSKIP("'ip netns' is not available");
        if (netns::run(QStringLiteral("busybox"), {QStringLiteral("udhcpc"), QStringLiteral("--help")}) < 0)
            QSKIP("busybox is not installed");
        QVERIFY(_root.isValid());

        // An installation as scripts/run.sh lays it out: the launcher beside a
        // version folder with the host library, its programs and the hotspot library.
        const QString bin = qEnvironmentVariable("HOST_E2E_HOST_BIN");
        const QString version = path(QStringLiteral("prog/3.0.0.2"));
        QVERIFY(QDir().mkpath(version));
        _launcher = path(QStringLiteral("prog/pellandor"));
        QVERIFY(QFile::copy(qEnvironmentVariable("HOST_E2E_LAUNCHER"), _launcher));
        QVERIFY(QFile::setPermissions(_launcher, QFile::permissions(_launcher) | QFile::ExeOwner));
        for (const char *name : {"libpellandor.so", "pellandor-host", "pellandor-window", "libcorvina2.so"}) {
            const QString target = bin + QLatin1Char('/') + QLatin1String(name);
            QVERIFY2(QFile::exists(target), qPrintable(target));
            QVERIFY(QFile::link(target, version + QLatin1Char('/') + QLatin1String(name)));
        }
        QVERIFY(QDir().mkpath(sandbox() + QStringLiteral("/Documents")));
        QVERIFY(netns::writeUdhcpcScript(path(QStringLiteral("udhcpc.sh")), path(QStringLiteral("leases.log")), false));

        const QString failed = _ns.create(QStringLiteral("H"), kPcAddress + QStringLiteral("/24"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(_ns.serverCarrier(), 5000);

        QVERIFY(_driver.listen(path(QStringLiteral("driver.sock"))));
    }

    void theHotspotOpensAndAPhoneGetsTheFirstAddress() {
        Product *product = launch(true);
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        // The window opens the hotspot by itself once it shows; then the
        // start below opens it again with this test's name and pass phrase.
        QTRY_VERIFY_WITH_TIMEOUT(product->output.contains("HomeController init: startWifiSuccess"), kStartMs);
        QCOMPARE(port67FreeInPc(), std::optional<bool>(false));

        const QCborMap result = startWifi(main);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.toCborValue().toDiagnosticNotation()));
        const QCborValue opened = result.value(QStringLiteral("value"));
        QVERIFY2(opened.isMap(), qPrintable(opened.toDiagnosticNotation()));
        QCOMPARE(opened.toMap().value(QStringLiteral("ssid")), QCborValue(kSsid));
        QCOMPARE(opened.toMap().value(QStringLiteral("passphrase")), QCborValue(kPassphrase));
        QCOMPARE(opened.toMap().size(), 2);
        QCOMPARE(port67FreeInPc(), std::optional<bool>(false)); // the DHCP server holds it

        QByteArray clientOutput;
        const auto lease = phoneLease(&clientOutput);
        QVERIFY2(lease, clientOutput.constData());
        QCOMPARE(lease->value(QStringLiteral("ip")), QStringLiteral("10.78.0.2"));
        QCOMPARE(lease->value(QStringLiteral("subnet")), QStringLiteral("255.255.255.0"));
        QCOMPARE(lease->value(QStringLiteral("router")), kPcAddress);
        QCOMPARE(lease->value(QStringLiteral("serverid")), kPcAddress);

        // SIGTERM ends the product as "/kill" does; the host closes the hotspot on its way out.
        const qint64 host = hostPid();
        QVERIFY(host > 0);
        QCOMPARE(::kill(pid_t(host), SIGTERM), 0);
        QVERIFY2(ended(product, kStartMs), "the product did not end");
        QVERIFY(QTest::qWaitFor([&] { return processGone(host) && processGone(main->pid); }, kCommandMs));
        QVERIFY2(product->output.contains("HostHotspot: the hotspot is closed"), product->output.constData());
        QCOMPARE(port67FreeInPc(), std::optional<bool>(true));
        QVERIFY2(!product->output.contains(kPassphrase.toUtf8()), "the pass phrase was logged");
    }

    void withoutTheInterfaceTheStartAnswersNothing() {
        Product *product = launch(false);
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        // The host answers null; the application tries once more after 4 s
        // (no Wi-Fi Direct here) and then returns none: its fallback path.
        const QCborMap result = startWifi(main);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.toCborValue().toDiagnosticNotation()));
        QCOMPARE(result.value(QStringLiteral("value")), QCborValue(nullptr));
        QCOMPARE(port67FreeInPc(), std::optional<bool>(true));

        _driver.command(main, QStringLiteral("quit"));
        QVERIFY2(ended(product, kStartMs), "the product did not end with its main window");
        QVERIFY(!product->output.contains(kPassphrase.toUtf8()));
    }

    void cleanupTestCase() {
        const QString pc = _ns.serverNs;
        const QString phone = _ns.clientNs;
        const bool made = _ns.made;
        killEverything();
        _ns.remove();
        if (made) {
            QByteArray out;
            netns::run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")}, &out);
            QVERIFY(!out.contains(pc.toUtf8()));
            QVERIFY(!out.contains(phone.toUtf8()));
        }
    }
};

QTEST_GUILESS_MAIN(HotspotE2E)
#include "test_hotspot_e2e.moc"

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
#include "tests/e2e/driver_fixture.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QProcess>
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

using Product = ProductFixture::Product;

} // namespace

class HotspotE2E : public QObject {
    Q_OBJECT

    ProductFixture _product;

    Product *launch(bool withHostedInterface) { return _product.launch(_product.environment(withHostedInterface)); }
    static bool ended(Product *product, int deadlineMs) { return ProductFixture::ended(product, deadlineMs); }
    qint64 hostPid() const { return _product.hostPid(); }
    static bool processGone(qint64 pid) { return ProductFixture::processGone(pid); }

    /// The application's Shell::startWifi in the window: its result, map or null.
    QCborMap startWifi(Window *w) {
        return _product.driver().command(
            w, QStringLiteral("startWifi"),
            QCborMap{{QStringLiteral("ssid"), kSsid}, {QStringLiteral("passphrase"), kPassphrase}});
    }

    // Whether a plain socket can take UDP port 67 in the PC's namespace now
    // (none can while the hotspot's DHCP server holds it).
    std::optional<bool> port67FreeInPc() const {
        std::optional<bool> free;
        const QString ns = _product.namespaces().serverNs;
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

private slots:
    void initTestCase() {
        if (const QString why = ProductFixture::unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        const QString failed = _product.setUp(QStringLiteral("H"), kPcAddress, QString(), false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void theHotspotOpensAndAPhoneGetsTheFirstAddress() {
        Product *product = launch(true);
        Window *main = _product.driver().waitWindow(QStringLiteral("main"));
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
        const auto lease = _product.phoneLease(&clientOutput);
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
        Window *main = _product.driver().waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        // The host answers null; the application tries once more after 4 s
        // (no Wi-Fi Direct here) and then returns none: its fallback path.
        const QCborMap result = startWifi(main);
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.toCborValue().toDiagnosticNotation()));
        QCOMPARE(result.value(QStringLiteral("value")), QCborValue(nullptr));
        QCOMPARE(port67FreeInPc(), std::optional<bool>(true));

        _product.driver().command(main, QStringLiteral("quit"));
        QVERIFY2(ended(product, kStartMs), "the product did not end with its main window");
        QVERIFY(!product->output.contains(kPassphrase.toUtf8()));
    }

    void cleanupTestCase() {
        const QString pc = _product.namespaces().serverNs;
        const QString phone = _product.namespaces().clientNs;
        const bool made = _product.namespaces().made;
        _product.killEverything();
        _product.removeNamespaces();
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

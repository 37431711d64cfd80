// Pairing through the real processes: the product starts in a "PC" network
// namespace whose veth end plays the hosted network, opens the hotspot by
// itself, shows the hotspot payload as a QR code (grabbed from the window and
// read with zxing), a phone in the other namespace takes an address from the
// hotspot's DHCP server, the phone simulator finds the PC by UDP and links,
// and the window moves to the transfer page with the phone's name and a green
// dot. Nothing secret appears in anything the product printed.
//
// Needs root (namespaces, port 67); skips otherwise. Every wait has a
// deadline and every process started here is killed.
#include "tests/corvina2/netns_support.h"
#include "tests/e2e/driver_fixture.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8 1
#endif
#include <ZXing/ReadBarcode.h>

#include <csignal>
#include <unistd.h>

namespace {

using Window = DriverFixture::Window;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
const QString kPcAddress = QStringLiteral("10.78.0.1");
const QString kPassphrase = QStringLiteral("47118263");
const QString kPhoneName = QStringLiteral("Pixel E2E");

// One start of the product and everything it printed.
struct Product {
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

} // namespace

class PairingE2E : public QObject {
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

    std::optional<QString> decode(const QImage &picture) {
        const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid()) return std::nullopt;
        return QString::fromStdString(result.text());
    }

    QImage screenshot(Window *w, const QString &name) {
        const QString dir = qEnvironmentVariable("HOST_E2E_ARTIFACTS");
        const QString file = dir.isEmpty() ? path(name) : dir + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(file).path());
        const QCborMap r = _driver.command(w, QStringLiteral("screenshot"), QCborMap{{QStringLiteral("path"), file}});
        return r.value(QStringLiteral("ok")).toBool() ? QImage(file) : QImage();
    }

    QCborMap geometry(Window *w, const QString &item) {
        const QCborMap r = _driver.command(w, QStringLiteral("geometry"), QCborMap{{QStringLiteral("name"), item}});
        return r.value(QStringLiteral("ok")).toBool() ? r.value(QStringLiteral("value")).toMap() : QCborMap();
    }

    QCborMap homeState(Window *w, const QString &command = QStringLiteral("homeState")) {
        const QCborMap r = _driver.command(w, command);
        return r.value(QStringLiteral("ok")).toBool() ? r.value(QStringLiteral("value")).toMap() : QCborMap();
    }

    QColor dotColour(Window *w, const QString &picture) {
        const QCborMap dot = geometry(w, QStringLiteral("barPeerDot"));
        const QImage bar = screenshot(w, picture);
        if (bar.isNull() || dot.isEmpty()) return QColor();
        return bar.pixelColor(int(dot.value(QStringLiteral("x")).toDouble() + dot.value(QStringLiteral("width")).toDouble() / 2),
                              int(dot.value(QStringLiteral("y")).toDouble() + dot.value(QStringLiteral("height")).toDouble() / 2));
    }

    std::unique_ptr<QProcess> startPhone(const QString &name) {
        auto phone = std::make_unique<QProcess>();
        phone->setProcessChannelMode(QProcess::MergedChannels);
        phone->start(QStringLiteral("ip"), _ns.inClient({QStringLiteral("python3"), qEnvironmentVariable("PHONE_SIM"),
                                                         QStringLiteral("hold"), QStringLiteral("--name"), name,
                                                         QStringLiteral("--duration"), QStringLiteral("60"),
                                                         QStringLiteral("--discover-wait"), QStringLiteral("3")}));
        return phone;
    }

    bool visible(Window *w, const QString &item) { return geometry(w, item).value(QStringLiteral("visible")).toBool(); }

    static bool secretIn(const QByteArray &output) {
        const QByteArray base64 = kPassphrase.toUtf8().toBase64();
        return output.contains(kPassphrase.toUtf8()) || output.contains(base64) ||
               output.contains(QUrl::toPercentEncoding(QString::fromLatin1(base64))) || output.contains("ps=");
    }

public:
    ~PairingE2E() override {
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
        // The installation's pass phrase, as the installer leaves it.
        const QString data = sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor");
        QVERIFY(QDir().mkpath(data));
        QFile install(data + QStringLiteral("/install.json"));
        QVERIFY(install.open(QIODevice::WriteOnly));
        install.write("{\"hotspot_passphrase\": \"" + kPassphrase.toUtf8() + "\"}");
        install.close();
        QVERIFY(netns::writeUdhcpcScript(path(QStringLiteral("udhcpc.sh")), path(QStringLiteral("leases.log")), true));
        const QString failed = _ns.create(QStringLiteral("P"), kPcAddress + QStringLiteral("/24"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(_ns.serverCarrier(), 5000);
        QVERIFY(_driver.listen(path(QStringLiteral("driver.sock"))));
    }

    void aPhonePairsThroughTheHotspot() {
        Product *product = launch(true);
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");

        // The product opens the hotspot by itself; the name is in its console.
        const QByteArray success = "HomeController init: startWifiSuccess ssidname = ";
        QTRY_VERIFY_WITH_TIMEOUT(product->output.contains(success), kStartMs);
        QVERIFY(product->output.contains("HomeController init: ssidname = "));
        const qsizetype at = product->output.indexOf(success) + success.size();
        const QString ssid = QString::fromUtf8(product->output.mid(at, product->output.indexOf('\n', at) - at)).trimmed();
        QVERIFY(!ssid.isEmpty());

        // The QR code in the real window: the hotspot payload of that name and pass phrase.
        std::optional<QString> payload;
        QTRY_VERIFY_WITH_TIMEOUT((payload = decode(screenshot(main, QStringLiteral("pairing-hotspot.png")))).has_value(),
                                 kCommandMs);
        const QUrl url(*payload);
        const QUrlQuery query(url);
        QCOMPARE(url.path(), QStringLiteral("/1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("t")), QStringLiteral("1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("sid"), QUrl::FullyDecoded), ssid);
        QVERIFY2(query.queryItemValue(QStringLiteral("ps"), QUrl::FullyDecoded).toLatin1() == kPassphrase.toUtf8().toBase64(),
                 "the payload's pass phrase is not the installation's");
        QVERIFY(!visible(main, QStringLiteral("barPeer")));

        QByteArray clientOutput;
        const auto lease = phoneLease(&clientOutput);
        QVERIFY2(lease, clientOutput.constData());
        QVERIFY(!lease->value(QStringLiteral("ip")).isEmpty());

        // The simulator finds the PC by UDP and links; it holds the link.
        auto phone = startPhone(kPhoneName);
        QVERIFY(phone->waitForStarted(5000));
        const bool linked = QTest::qWaitFor([&] { return visible(main, QStringLiteral("barPeer")); }, kStartMs);
        QVERIFY2(linked, (phone->readAll() + product->output.right(4000)).constData());
        QVERIFY(visible(main, QStringLiteral("transferPageSlot")));
        QVERIFY(!visible(main, QStringLiteral("qrcodePageSlot")));
        QCborMap state = homeState(main);
        QCOMPARE(state.value(QStringLiteral("peerName")).toString(), kPhoneName);
        QCOMPARE(state.value(QStringLiteral("connected")).toBool(), true);
        QCOMPARE(state.value(QStringLiteral("pageIndex")).toInteger(), 2);
        QColor dot = dotColour(main, QStringLiteral("pairing-linked.png"));
        QVERIFY2(dot.green() > 150 && dot.red() < 80, qPrintable(dot.name())); // green

        // The drop: red dot, the name stays, the links are reset (the phone's ends).
        state = homeState(main, QStringLiteral("dropLink"));
        QCOMPARE(state.value(QStringLiteral("connected")).toBool(), false);
        QCOMPARE(state.value(QStringLiteral("disconnected")).toBool(), true);
        QCOMPARE(state.value(QStringLiteral("peerName")).toString(), kPhoneName);
        QTRY_VERIFY_WITH_TIMEOUT((dot = dotColour(main, QStringLiteral("pairing-dropped.png"))).red() > 150, kCommandMs);
        QVERIFY2(dot.green() < 120, qPrintable(dot.name()));
        QVERIFY2(phone->waitForFinished(kCommandMs), "the first phone's link was not reset");

        // A second phone pairs.
        const QString second = QStringLiteral("Galaxy Two");
        auto phone2 = startPhone(second);
        QVERIFY(phone2->waitForStarted(5000));
        const bool relinked = QTest::qWaitFor(
            [&] { return homeState(main).value(QStringLiteral("peerName")).toString() == second; }, kStartMs);
        QVERIFY2(relinked, (phone2->readAll() + product->output.right(4000)).constData());
        state = homeState(main);
        QCOMPARE(state.value(QStringLiteral("connected")).toBool(), true);
        QCOMPARE(state.value(QStringLiteral("disconnected")).toBool(), false);
        QCOMPARE(state.value(QStringLiteral("pageIndex")).toInteger(), 2);
        QTRY_VERIFY_WITH_TIMEOUT((dot = dotColour(main, QStringLiteral("pairing-second.png"))).green() > 150, kCommandMs);

        phone2->kill();
        phone2->waitForFinished(5000);
        _driver.command(main, QStringLiteral("quit"));
        ended(product, kStartMs);
        QVERIFY2(!secretIn(product->output), "a secret reached the product's output");
    }

    void withoutTheHotspotTheWindowPairsInIpMode() {
        Product *product = launch(false);
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        // The host answers nothing twice (4 s apart): the PC's address instead.
        QTRY_VERIFY_WITH_TIMEOUT(product->output.contains("HomeController init: startWifiFailure"), kStartMs);
        std::optional<QString> payload;
        QTRY_VERIFY_WITH_TIMEOUT((payload = decode(screenshot(main, QStringLiteral("pairing-ip-mode.png")))).has_value() &&
                                     QUrl(*payload).path() == QStringLiteral("/0"),
                                 kCommandMs);
        const QUrlQuery query{QUrl(*payload)};
        QCOMPARE(query.queryItemValue(QStringLiteral("ip")), kPcAddress); // its one address
        QCOMPARE(query.queryItemValue(QStringLiteral("t")), QStringLiteral("1"));
        QVERIFY(!query.hasQueryItem(QStringLiteral("ps")));
        _driver.command(main, QStringLiteral("quit"));
        ended(product, kStartMs);
        QVERIFY2(!secretIn(product->output), "a secret reached the product's output");
    }

    void cleanupTestCase() {
        killEverything();
        _ns.remove();
    }
};

QTEST_GUILESS_MAIN(PairingE2E)
#include "test_pairing_e2e.moc"

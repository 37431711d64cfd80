// Pairing through the real processes: the product starts in a "PC" network
// namespace whose veth end plays the hosted network, opens the hotspot by
// itself, shows the hotspot payload as a QR code (grabbed from the window and
// read with zxing), a phone in the other namespace takes an address from the
// hotspot's DHCP server, the phone simulator finds the PC by UDP and links,
// and the window moves to the transfer page with the phone's name and a green
// dot. Nothing secret appears in anything the product printed. Over the same
// road a phone sends a file that arrives byte-identical in the receive
// folder, its history row "finished".
//
// Needs root (namespaces, port 67); skips otherwise. Every wait has a
// deadline and every process started here is killed.
#include "tests/e2e/driver_fixture.h"
#include "tests/e2e/stored_rows.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QtTest>

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8 1
#endif
#include <ZXing/ReadBarcode.h>


namespace {

using Window = DriverFixture::Window;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
const QString kPcAddress = QStringLiteral("10.78.0.1");
const QString kPassphrase = QStringLiteral("47118263");
const QString kPhoneName = QStringLiteral("Pixel E2E");

using Product = ProductFixture::Product;

} // namespace

class PairingE2E : public QObject {
    Q_OBJECT

    ProductFixture _product;

    QString path(const QString &name) const { return _product.path(name); }
    Product *launch(bool withHostedInterface) { return _product.launch(_product.environment(withHostedInterface)); }
    static bool ended(Product *product, int deadlineMs) { return ProductFixture::ended(product, deadlineMs); }
    std::optional<QMap<QString, QString>> phoneLease(QByteArray *output) { return _product.phoneLease(output); }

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
        const QString file = _product.screenshot(w, name);
        return file.isEmpty() ? QImage() : QImage(file);
    }

    QCborMap geometry(Window *w, const QString &item) { return _product.geometry(w, item); }

    QCborMap homeState(Window *w, const QString &command = QStringLiteral("homeState")) {
        return _product.value(w, command);
    }

    QColor dotColour(Window *w, const QString &picture) {
        const QCborMap dot = geometry(w, QStringLiteral("barPeerDot"));
        const QImage bar = screenshot(w, picture);
        if (bar.isNull() || dot.isEmpty()) return QColor();
        return bar.pixelColor(int(dot.value(QStringLiteral("x")).toDouble() + dot.value(QStringLiteral("width")).toDouble() / 2),
                              int(dot.value(QStringLiteral("y")).toDouble() + dot.value(QStringLiteral("height")).toDouble() / 2));
    }

    QProcess *startPhone(const QString &name) {
        return _product.startPhone({QStringLiteral("hold"), QStringLiteral("--name"), name, QStringLiteral("--duration"),
                                    QStringLiteral("60"), QStringLiteral("--discover-wait"), QStringLiteral("3")});
    }

    bool visible(Window *w, const QString &item) { return geometry(w, item).value(QStringLiteral("visible")).toBool(); }

    static bool secretIn(const QByteArray &output) {
        const QByteArray base64 = kPassphrase.toUtf8().toBase64();
        return output.contains(kPassphrase.toUtf8()) || output.contains(base64) ||
               output.contains(QUrl::toPercentEncoding(QString::fromLatin1(base64))) || output.contains("ps=");
    }

    // Ends the product through its main window; nothing it printed holds a secret.
    void quit(Window *main, Product *product) {
        _product.driver().command(main, QStringLiteral("quit"));
        QVERIFY2(ended(product, kStartMs), "the product did not end");
        QVERIFY2(!secretIn(product->output), "a secret reached the product's output");
    }

private slots:
    void initTestCase() {
        if (const QString why = ProductFixture::unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        // The installation's pass phrase, as the installer leaves it.
        const QString failed = _product.setUp(QStringLiteral("P"), kPcAddress, kPassphrase, true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void aPhonePairsThroughTheHotspot() {
        Product *product = launch(true);
        Window *main = _product.driver().waitWindow(QStringLiteral("main"));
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
        quit(main, product);
    }

    // The road's last step: linked over the hotspot's subnet, the phone sends
    // a file that lands byte-identical in the receive folder.
    void aPhoneSendsAFileOverTheHotspot() {
        Product *product = launch(true);
        Window *main = _product.driver().waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        QTRY_VERIFY_WITH_TIMEOUT(product->output.contains("HomeController init: startWifiSuccess"), kStartMs);
        QByteArray clientOutput;
        const auto lease = phoneLease(&clientOutput);
        QVERIFY2(lease, clientOutput.constData());
        const QString phoneAddress = lease->value(QStringLiteral("ip"));
        QVERIFY(!phoneAddress.isEmpty());

        const QString name = QStringLiteral("hotspot-%1.bin").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        const QString source = path(QStringLiteral("phone/") + name);
        QVERIFY(e2e::writeFile(source, e2e::randomBytes(3 * 1024 * 1024 + 17)));
        // No --pc: the simulator finds the PC by its UDP probe on the hotspot's subnet.
        QProcess *phone = _product.startPhone({QStringLiteral("send"), QStringLiteral("--name"), kPhoneName,
                                               QStringLiteral("--discover-wait"), QStringLiteral("3"),
                                               QStringLiteral("--timeout"), QStringLiteral("60"), source});
        QVERIFY(phone->waitForStarted(5000));
        const bool done = QTest::qWaitFor([&] { return phone->state() == QProcess::NotRunning; }, 2 * kStartMs);
        const QByteArray said = phone->readAll();
        QVERIFY2(done && said.contains("RESULT OK send"), (said + product->output.right(4000)).constData());
        const QByteArray route = "linked to " + kPcAddress.toUtf8() + ":55283 from " + phoneAddress.toUtf8();
        QVERIFY2(said.contains(route), said.constData());

        const QString documents = _product.sandbox() + QStringLiteral("/Documents");
        QString arrived;
        QTRY_VERIFY_WITH_TIMEOUT(!(arrived = e2e::findFile(documents, name)).isEmpty(), kCommandMs);
        QCOMPARE(e2e::digest(arrived), e2e::digest(source));
        // Its history row ends "finished", with the stored path of that file.
        const QString history = _product.dataFolder() + QStringLiteral("/pellandor.db");
        std::optional<QList<QStringList>> rows;
        QTRY_VERIFY_WITH_TIMEOUT(
            (rows = e2e::queryRows(history, QStringLiteral("SELECT state, path, mode FROM \"transfer\" WHERE name = ?1"),
                                   {name})) &&
                rows->size() == 1 && rows->first().value(0) == QLatin1String("finished"),
            kCommandMs);
        QVERIFY2(rows->first().value(1).endsWith(name), qPrintable(rows->first().join(QLatin1Char(' '))));
        quit(main, product);
    }

    void withoutTheHotspotTheWindowPairsInIpMode() {
        Product *product = launch(false);
        Window *main = _product.driver().waitWindow(QStringLiteral("main"));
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
        quit(main, product);
    }

    void cleanupTestCase() { _product.killEverything(); }
};

QTEST_GUILESS_MAIN(PairingE2E)
#include "test_pairing_e2e.moc"

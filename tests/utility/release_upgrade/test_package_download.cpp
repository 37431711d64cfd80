// The update package's download against a fake package server on loopback:
// the address really fetched, the file written, progress, the size cap, the
// time-out without data and every failure. The test whose server must take
// port 80 runs in a network namespace of its own (root only).
#include "app/utility/release_upgrade/package_download.h"
#include "app/utility/release_upgrade/release_upgrade_http_manager.h"
#include "app/utility/release_upgrade/release_upgrade_logic.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_http_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <unistd.h>

namespace {

struct Result {
    bool done = false;
    QString name;
    QString error;
    qint64 progressBytes = 0;
    qint64 lastTotal = -2;
    int progressCalls = 0;
    bool finished() const { return done || !error.isNull(); }
};

QByteArray package(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + 7) & 0xff);
    return bytes;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPackageDownload : public QObject {
    Q_OBJECT
public:
    bool isolated = false; // in a network namespace of our own

private:
    QTemporaryDir dir;

    std::shared_ptr<Result> download(const QString &url, const QString &path, qint64 cap = 0) {
        auto r = std::make_shared<Result>();
        ReleaseUpgradeLogic::downloadFile(
            url, path, [r](bool ok) { r->done = ok; },
            [r](QString message) { r->error = message.isNull() ? QStringLiteral("") : message; },
            [r](qint64 chunk, qint64 total) {
                r->progressBytes += chunk;
                r->lastTotal = total;
                ++r->progressCalls;
            },
            cap);
        return r;
    }

    // The seam itself: the address as given (port included).
    std::shared_ptr<Result> seam(const QString &url, const QString &path, qint64 cap = 1 << 30) {
        auto r = std::make_shared<Result>();
        PackageDownload::Callbacks callbacks;
        callbacks.done = [r] { r->done = true; };
        callbacks.error = [r](QString name, QString message) {
            r->name = name;
            r->error = message.isNull() ? QStringLiteral("") : message;
        };
        callbacks.progress = [r](qint64 chunk, qint64 total) {
            r->progressBytes += chunk;
            r->lastTotal = total;
            ++r->progressCalls;
        };
        PackageDownload::start(QUrl(url), path, cap, callbacks);
        return r;
    }

private slots:
    void init() { ServiceSettings::reset(); }

    void downloadsIntoTheFile() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpResponse reply;
        reply.body = package(3 * 1024 * 1024 + 17);
        reply.pieceSize = 256 * 1024;
        server.always(reply);
        const QString path = dir.filePath("pellandor-update-1.zip");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(10 * 1024 * 1024, 'o')); // emptied first
        }
        auto r = seam(QStringLiteral("http://127.0.0.1:%1/pkg/p.zip").arg(server.port()), path);
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QVERIFY2(r->done, qPrintable(r->error));
        QCOMPARE(readAll(path), reply.body);
        QCOMPARE(r->progressBytes, reply.body.size());
        QCOMPARE(r->lastTotal, reply.body.size());
        QVERIFY(r->progressCalls >= 2);
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(reply.body, QCryptographicHash::Md5).toHex());
        QVERIFY(test::run(ReleaseUpgradeLogic::verify(path, md5)));
        QCOMPARE(server.requests().value(0).method, QByteArray("GET"));
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("status 404") << 404 << qint64(1 << 20) << "error-downloadResStatusCode"
                                    << "error uri: http://127.0.0.1:%1/p.zip";
        QTest::newRow("larger than the cap") << 200 << qint64(1000) << "error-downloadSizeLimit"
                                             << "the package is larger than 1000 bytes";
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(qint64, cap);
        QFETCH(QString, name);
        QFETCH(QString, message);
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpResponse reply;
        reply.status = status;
        reply.body = package(5000);
        server.always(reply);
        const QString url = QStringLiteral("http://127.0.0.1:%1/p.zip").arg(server.port());
        auto r = seam(url, dir.filePath("f.zip"), cap);
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QVERIFY(!r->done);
        QCOMPARE(r->name, name);
        // The status case goes on with the reply's reason phrase.
        const QString expected = message.contains("%1") ? message.arg(server.port()) : message;
        QVERIFY2(r->error.startsWith(expected), qPrintable(r->error));
    }

    // Whether the length is announced or not, no byte past the cap reaches
    // the file, and the caller hears of it once the file is closed.
    void nothingPastTheCapIsWritten_data() {
        QTest::addColumn<qint64>("announced"); // -1: the body's own length
        QTest::newRow("announced larger than the cap") << qint64(-1);
        QTest::newRow("no length announced") << FakeHttpResponse::noLength;
    }
    void nothingPastTheCapIsWritten() {
        QFETCH(qint64, announced);
        const qint64 cap = 100000;
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpResponse reply;
        reply.body = package(400000);
        reply.pieceSize = 16 * 1024;
        reply.announcedLength = announced;
        server.always(reply);
        const QString path = dir.filePath(QStringLiteral("capped-%1.zip").arg(QTest::currentDataTag()).replace(' ', '-'));
        auto r = seam(QStringLiteral("http://127.0.0.1:%1/p.zip").arg(server.port()), path, cap);
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QVERIFY2(!r->done, qPrintable(QStringLiteral("%1 bytes in %2 calls, total %3").arg(r->progressBytes).arg(r->progressCalls).arg(r->lastTotal)));
        QCOMPARE(r->name, QStringLiteral("error-downloadSizeLimit"));
        QCOMPARE(r->error, QStringLiteral("the package is larger than 100000 bytes"));
        const QByteArray written = readAll(path);
        QVERIFY2(written.size() <= cap, qPrintable(QString::number(written.size())));
        QCOMPARE(written, reply.body.left(written.size()));
        QVERIFY(r->progressBytes <= cap);
    }

    // An https package server whose certificate only the extra-CA setting
    // vouches for: trusted with it, refused without it.
    void httpsTrustsTheExtraCertificates() {
        const TlsIdentity identity = TlsIdentity::make();
        FakeHttpServer server(identity);
        QVERIFY(server.listen());
        FakeHttpResponse reply;
        reply.body = package(70000);
        server.always(reply);
        const QString url = QStringLiteral("https://localhost:%1/p.zip").arg(server.port());

        ServiceSettings s = ServiceSettings::defaults();
        s.extraCaCertificates = identity.caFile;
        ServiceSettings::set(s);
        auto trusted = seam(url, dir.filePath(QStringLiteral("tls.zip")));
        QTRY_VERIFY_WITH_TIMEOUT(trusted->finished(), 20000);
        QVERIFY2(trusted->done, qPrintable(trusted->error));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("tls.zip"))), reply.body);

        ServiceSettings::set(ServiceSettings::defaults());
        auto refused = seam(url, dir.filePath(QStringLiteral("tls-refused.zip")));
        QTRY_VERIFY_WITH_TIMEOUT(refused->finished(), 20000);
        QVERIFY(!refused->done);
        QCOMPARE(refused->name, QStringLiteral("error-downloadRequest"));
    }

    void aStalledServerTimesOut() {
        const auto saved = PackageDownload::inactivityTimeout;
        PackageDownload::inactivityTimeout = std::chrono::milliseconds(400);
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpResponse reply;
        reply.body = package(100000);
        reply.stallAfter = 1000;
        server.always(reply);
        auto r = seam(QStringLiteral("http://127.0.0.1:%1/p.zip").arg(server.port()), dir.filePath("s.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        PackageDownload::inactivityTimeout = saved;
        QVERIFY(!r->done);
        QCOMPARE(r->name, QStringLiteral("error-downloadStream"));
        QVERIFY2(r->error.startsWith("nothing was received for 400 ms"), qPrintable(r->error));
    }

    void targetThatCannotBeOpened() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto r = seam(QStringLiteral("http://127.0.0.1:%1/p.zip").arg(server.port()),
                      dir.filePath("no/such/folder/p.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QVERIFY(!r->done);
        QCOMPARE(r->name, QStringLiteral("error-downloadOpenWrite"));
        QVERIFY(!r->error.isEmpty());
        QCOMPARE(server.requestCount(), 0);
    }

    void notAWebAddress() {
        auto r = download(QStringLiteral("file:///etc/passwd"), dir.filePath("x.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QVERIFY(!r->done);
    }

    void addressIsSchemeHostAndPathOnly() {
        QCOMPARE(ReleaseUpgradeHttpManager::downloadAddress(QUrl("https://u:p@cdn.example:8443/a/b.zip?sig=1#x")),
                 QUrl("https://cdn.example/a/b.zip"));
    }

    void fetchedOnThePortOfTheScheme() {
        if (!isolated) {
            QSKIP("needs root for a network namespace of its own (to serve on port 80)");
        }
        FakeHttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 80));
        FakeHttpResponse reply;
        reply.body = package(4096);
        server.always(reply);
        const QString path = dir.filePath("port80.zip");
        auto r = download(QStringLiteral("http://127.0.0.1:8080/pkg/p.zip?token=abc#frag"), path);
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QVERIFY2(r->done, qPrintable(r->error));
        QCOMPARE(server.requests().value(0).target, QByteArray("/pkg/p.zip"));
        QCOMPARE(readAll(path), reply.body);
        QCOMPARE(r->progressBytes, 4096);
    }

    void facadeCaps_data() {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("setting");
        QTest::addColumn<bool>("fits");
        QTest::newRow("the offered size") << qint64(4095) << qint64(0) << false;
        QTest::newRow("the offered size, exact") << qint64(4096) << qint64(0) << true;
        QTest::newRow("no offered size: the setting") << qint64(0) << qint64(4000) << false;
        QTest::newRow("no offered size: a large setting") << qint64(0) << qint64(1 << 20) << true;
    }
    void facadeCaps() {
        QFETCH(qint64, fileSize);
        QFETCH(qint64, setting);
        QFETCH(bool, fits);
        if (!isolated) {
            QSKIP("needs root for a network namespace of its own (to serve on port 80)");
        }
        if (setting > 0) {
            ServiceSettings s = ServiceSettings::defaults();
            s.packageSizeLimit = setting;
            ServiceSettings::set(s);
        }
        FakeHttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 80));
        FakeHttpResponse reply;
        reply.body = package(4096);
        server.always(reply);
        auto r = download(QStringLiteral("http://127.0.0.1/p.zip"), dir.filePath("cap.zip"), fileSize);
        QTRY_VERIFY_WITH_TIMEOUT(r->finished(), 20000);
        QCOMPARE(r->done, fits);
        if (!fits) {
            QVERIFY2(r->error.startsWith("the package is larger than"), qPrintable(r->error));
        }
    }
};

int main(int argc, char **argv) {
    // A namespace of our own before any thread exists, so the port-80
    // server touches nothing outside this test.
    bool isolated = false;
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) {
        isolated = std::system("ip link set lo up") == 0;
    }
    QCoreApplication app(argc, argv);
    TestPackageDownload test;
    test.isolated = isolated;
    return QTest::qExec(&test, argc, argv);
}

#include "test_package_download.moc"

// The update check at start: against a fake upgrade service and a package
// server on loopback (port 80, in a network namespace of the test's own),
// with the stored package and the registry of a fake host.
#include "app/pc/home/upgrade_check.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/service_settings.h"
#include "../update_package_support.h"
#include "coro_test.h"
#include "fake_http_server.h"
#include "fake_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace {

// The fake PC runs version "3.0.12.7", whose code is 3000127.
const QString packageAddress = QStringLiteral("http://127.0.0.1/pkg/pellandor.zip");

QByteArray offerReply(const QString &md5, const QString &version, const QString &address) {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["md5"] = md5.toStdString();
    data["cdn_url"] = address.toStdString();
    data["app_version_code"] = version.toStdString();
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["result_code"] = 200;
    reply["data"] = data;
    return QByteArray::fromStdString(reply.dump());
}

} // namespace

class TestUpgradeCheck : public QObject {
    Q_OBJECT
    QTemporaryDir root;

public:
    bool isolated = false;

private slots:
    void cleanup() { ServiceSettings::reset(); }

    void startUpCheck_data() {
        QTest::addColumn<QString>("stored");    // "none", "ready" (verified, 3000200), "damaged"
        QTest::addColumn<int>("serviceStatus");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("address");   // "-" none
        QTest::addColumn<QString>("offeredMd5"); // "right", "wrong"
        QTest::addColumn<int>("packageStatus");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<bool>("recorded");     // the registry describes the new package
        QTest::newRow("a stored verified package: shown without a download")
            << "ready" << 200 << "3000200" << packageAddress << "right" << 200 << 1 << 0 << false;
        QTest::newRow("the running version offered: nothing")
            << "none" << 200 << "3000127" << packageAddress << "right" << 200 << 0 << 0 << false;
        QTest::newRow("an older version offered: nothing")
            << "none" << 200 << "3000100" << packageAddress << "right" << 200 << 0 << 0 << false;
        QTest::newRow("a newer version without an address: nothing")
            << "none" << 200 << "3000200" << "" << "right" << 200 << 0 << 0 << false;
        QTest::newRow("the service fails: nothing")
            << "none" << 500 << "3000200" << packageAddress << "right" << 200 << 0 << 0 << false;
        QTest::newRow("a newer version: downloaded, recorded, shown")
            << "none" << 200 << "3000200" << packageAddress << "right" << 200 << 1 << 1 << true;
        QTest::newRow("a stored package that fails its md5: downloaded again")
            << "damaged" << 200 << "3000200" << packageAddress << "right" << 200 << 1 << 1 << true;
        QTest::newRow("a download that does not match the md5: deleted, not shown")
            << "none" << 200 << "3000200" << packageAddress << "wrong" << 200 << 0 << 1 << false;
        QTest::newRow("a download that fails: nothing")
            << "none" << 200 << "3000200" << packageAddress << "right" << 404 << 0 << 1 << false;
    }
    void startUpCheck() {
        QFETCH(QString, stored);
        QFETCH(int, serviceStatus);
        QFETCH(QString, offered);
        QFETCH(QString, address);
        QFETCH(QString, offeredMd5);
        QFETCH(int, packageStatus);
        QFETCH(int, shown);
        QFETCH(int, downloads);
        QFETCH(bool, recorded);
        if (!isolated && !address.isEmpty() && serviceStatus == 200) {
            QSKIP("needs root for a network namespace of its own (to serve the package on port 80)");
        }
        QTemporaryDir appData;
        const QString data = appData.path() + QStringLiteral("/Pellandor Team/Pellandor");
        QVERIFY(QDir().mkpath(data));
        FakeHostInstance instance;
        FakePcFacts facts;
        facts.localAppData = appData.path();
        test::UpdateRegistry registry;
        scriptPc(instance.host, facts, registry.store);

        const QByteArray package = [] {
            QTemporaryDir d;
            const QString p = d.filePath("p.zip");
            test::makeZip(p, {{"setup.exe", test::payload(5000, 'n')}});
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const QString packageMd5 =
            QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex());
        const QString target = data + QStringLiteral("/pellandor-update-3000200.zip");
        // The product's own form of the path it records.
        const QString recordedPath = appData.path() + QStringLiteral("\\Pellandor Team\\Pellandor\\pellandor-update-3000200.zip");

        if (stored != "none") {
            const QString old = data + QStringLiteral("/pellandor-update-3000200.zip");
            QVERIFY(test::makeZip(old, {{"setup.exe", test::payload(4000, 'o')}}));
            registry.set(RegistryName::updateZipPath, QCborValue(recordedPath));
            registry.set(RegistryName::updateZipMd5,
                         QCborValue(stored == "ready" ? test::md5Of(old) : QStringLiteral("0123456789abcdef0123456789abcdef")));
            registry.set(RegistryName::updateZipVersion, QCborValue(qint64(3000200)));
        }

        FakeServices services;
        FakeUpgradeService upgrade(services);
        services.install({}, upgrade.server.hostSetting(), {});
        upgrade.reply = FakeHttpResponse::of(
            serviceStatus, offerReply(offeredMd5 == "right" ? packageMd5 : QStringLiteral("0123456789abcdef0123456789abcdef"),
                                      offered, address));
        FakeHttpServer packages;
        if (isolated) {
            QVERIFY(packages.listen(QHostAddress::LocalHost, 80));
            packages.always(FakeHttpResponse::of(packageStatus, packageStatus == 200 ? package : QByteArray()));
        }

        int alerts = 0;
        test::run(UpgradeCheck::checkUpgradeExe([&alerts] { ++alerts; }), std::chrono::seconds(30));

        QVERIFY2(upgrade.problems.isEmpty(), qPrintable(upgrade.problems.join("; ")));
        QCOMPARE(upgrade.requests.size(), 1);
        QCOMPARE(alerts, shown);
        QCOMPARE(int(packages.requests().size()), downloads);
        if (recorded) {
            QCOMPARE(registry.get(RegistryName::updateZipMd5), QCborValue(packageMd5));
            QCOMPARE(registry.get(RegistryName::updateZipPath), QCborValue(recordedPath));
            QCOMPARE(registry.get(RegistryName::updateZipVersion), QCborValue(qint64(3000200)));
            QCOMPARE(test::md5Of(target), packageMd5);
        } else if (stored == "none") {
            QVERIFY(registry.get(RegistryName::updateZipMd5).isUndefined());
            QVERIFY(registry.get(RegistryName::updateZipPath).isUndefined());
            QVERIFY(registry.get(RegistryName::updateZipVersion).isUndefined());
            if (downloads > 0 && packageStatus == 200) {
                QVERIFY(!QFileInfo::exists(target)); // a package failing its md5 is deleted
            }
        }
    }
};

int main(int argc, char **argv) {
    // A namespace of our own before any thread exists, so the port-80
    // package server touches nothing outside this test.
    bool isolated = false;
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) {
        isolated = std::system("ip link set lo up") == 0;
    }
    QCoreApplication app(argc, argv);
    TestUpgradeCheck test;
    test.isolated = isolated;
    return QTest::qExec(&test, argc, argv);
}

#include "test_upgrade_check.moc"

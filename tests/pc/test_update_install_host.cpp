// The installation of a stored update package through the development host:
// the registry of a real host process object, the window shim's folders and
// its "execute", whose program stand-in records the installer it is asked
// to start. The package is a real archive made here.
#include "app/pc/pc_utility.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/host_messenger.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "host/common/host_environment.h"
#include "host/ipc/host_link.h"
#include "host/process/host_server.h"
#include "host/registry/registry_store.h"
#include "host/runner/runner_transport.h"
#include "host/shim/window_shim.h"
#include "update_package_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

class TestUpdateInstallHost : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    std::unique_ptr<RegistryStore> _registry;
    std::unique_ptr<HostServer> _server;
    std::unique_ptr<HostLink> _hostEnd;
    std::unique_ptr<HostLink> _windowEnd;
    std::unique_ptr<WindowShim> _shim;
    std::unique_ptr<RunnerTransport> _runner;
    std::unique_ptr<HostMessenger> _messenger;

    QString file(const QString &name) const { return _root.filePath(name); }
    HostPaths paths() const { return HostPaths::underRoot(file(QStringLiteral("host"))); }
    QString dataFolder() const { return file(QStringLiteral("host")) + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor"); }
    QString log() const { return file(QStringLiteral("started.log")); }

    void write(const QString &name, QCborValue value) {
        const bool written = test::run(Shell::regWriteKey(WindowsRegistryUtility::productKey, name, std::move(value)));
        QVERIFY(written);
    }

private slots:
    void initTestCase() {
        QVERIFY(_root.isValid());
        qputenv("TMPDIR", QFile::encodeName(file(QStringLiteral("temp"))));
        QVERIFY(QDir().mkpath(file(QStringLiteral("temp"))));
        // The stand-in records its two arguments and the program's bytes.
        const QString starter = file(QStringLiteral("starter.sh"));
        QFile script(starter);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > \"$STARTER_LOG\"\ncat \"$1\" > \"$STARTER_LOG.exe\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        qputenv(host_env::kProgramStarter, QFile::encodeName(starter));
        qputenv("STARTER_LOG", QFile::encodeName(log()));

        const HostPaths p = paths();
        QVERIFY(makePrivateFolder(p.configFolder()));
        QVERIFY(makePrivateFolder(p.runtimeFolder()));
        QVERIFY(QDir().mkpath(dataFolder()));
        _registry = std::make_unique<RegistryStore>(p.registryFile());
        HostServer::Options options;
        options.paths = p;
        options.runnerProgram = QStringLiteral("/bin/true");
        options.productProgram = file(QStringLiteral("pellandor"));
        options.hotspotLibrary = file(QStringLiteral("no-hotspot-library.so"));
        _server = std::make_unique<HostServer>(options, *_registry);
        QString error;
        QVERIFY2(_server->listen(&error), qPrintable(error));
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        _hostEnd.reset(HostLink::fromDescriptor(pair[0]));
        _windowEnd.reset(HostLink::fromDescriptor(pair[1]));
        QVERIFY(_hostEnd && _windowEnd);
        _server->attachWindow(_hostEnd.get(), WindowFacts{}, true);
        _shim = std::make_unique<WindowShim>(WindowFacts{}, p);
        _runner = std::make_unique<RunnerTransport>(_windowEnd.get(), *_shim);
        _messenger = std::make_unique<HostMessenger>(*_runner);
        Shell::reset();
        Shell::setup();
    }

    void cleanupTestCase() {
        Shell::reset();
        _messenger.reset();
        _runner->setReceiver(nullptr);
        _runner.reset();
        _windowEnd.reset();
        _shim.reset();
        _server.reset();
        _hostEnd.reset();
        qunsetenv(host_env::kProgramStarter);
    }

    void theInstallerIsUnpackedStartedAndRemoved() {
        const QString package = dataFolder() + QStringLiteral("/pellandor-update-3000200.zip");
        const QByteArray setup = test::payload(70000, 's');
        QVERIFY(test::makeZip(package, {{"bin/", {}}, {"bin/notes.txt", test::payload(300, 'n')}, {"bin/setup.exe", setup}}));
        write(RegistryName::updateZipPath, QString(package).replace('/', '\\'));
        write(RegistryName::updateZipMd5, test::md5Of(package));
        write(RegistryName::updateZipVersion, qint64(3000200));

        test::run(PcUtility::decodeAndExecute(), std::chrono::seconds(30));

        const QString installer = file(QStringLiteral("temp")) + QStringLiteral("/pellandor-update-3000200.exe");
        QFile l(log());
        QVERIFY2(l.open(QIODevice::ReadOnly), "the installer was not started");
        QCOMPARE(QString::fromUtf8(l.readAll()), QStringLiteral("2\n%1\n/S\n").arg(installer));
        QFile copy(log() + QStringLiteral(".exe"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), setup);
        QVERIFY(!QFileInfo::exists(package));
        QVERIFY(!QFileInfo::exists(installer));
    }

    void aPackageThatFailsItsCheckIsDeletedAndNothingStarts() {
        QFile::remove(log());
        const QString package = dataFolder() + QStringLiteral("/pellandor-update-3000300.zip");
        QVERIFY(test::makeZip(package, {{"setup.exe", test::payload(5000, 't')}}));
        write(RegistryName::updateZipPath, QString(package).replace('/', '\\'));
        write(RegistryName::updateZipMd5, QStringLiteral("0123456789abcdef0123456789abcdef"));
        write(RegistryName::updateZipVersion, qint64(3000300));

        test::run(PcUtility::decodeAndExecute(), std::chrono::seconds(30));

        QVERIFY(!QFileInfo::exists(log()));
        QVERIFY(!QFileInfo::exists(package));
        QVERIFY(!QFileInfo::exists(file(QStringLiteral("temp")) + QStringLiteral("/pellandor-update-3000300.exe")));
    }
};

QTEST_MAIN(TestUpdateInstallHost)
#include "test_update_install_host.moc"

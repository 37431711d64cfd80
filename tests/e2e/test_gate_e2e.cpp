// The transfer page through the real processes: the product in a "PC"
// network namespace opens its hotspot, a phone simulator in the other
// namespace links and sends 12 photos, a folder and 3 files in one session;
// the page shows one photo row, a folder row and three file rows that reach
// "finished", and the files land byte-identical. OPEN of a received file
// runs the host's opener with it. The phone's goodbye turns the select bar
// to RECONNECT; RECONNECT returns to the QR page, a second phone pairs, and
// SELECT twice (scripted dialog answers) sends it two files byte-identical.
//
// Needs root (namespaces, port 67); skips otherwise. Every wait has a
// deadline and every process started here is killed.
#include "tests/corvina2/netns_support.h"
#include "tests/e2e/driver_fixture.h"

#include <QCborArray>
#include <QCborMap>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

using Window = DriverFixture::Window;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
constexpr int kTransferMs = 30000; // one phone's whole session
const QString kPcAddress = QStringLiteral("10.79.0.1");
const QString kPassphrase = QStringLiteral("52918374");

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

QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

class GateE2E : public QObject {
    Q_OBJECT

    netns::NamespacePair _ns; // server side: the PC; client side: the phone
    QTemporaryDir _root;
    QString _launcher;
    DriverFixture _driver;
    std::unique_ptr<QProcess> _product;
    QByteArray _output;
    std::vector<std::unique_ptr<QProcess>> _phones;
    Window *_main = nullptr;
    QString _unique;

    QString path(const QString &name) const { return _root.filePath(name); }
    QString sandbox() const { return path(QStringLiteral("sandbox")); }
    QString outbox() const { return path(QStringLiteral("phone-out")); }
    QString openerLog() const { return path(QStringLiteral("opened.log")); }
    QString pcFile(int n) const { return path(QStringLiteral("pc/pc-to-phone-%1-%2.bin").arg(_unique).arg(n)); }

    qint64 hostPid() const {
        QFile lock(sandbox() + QStringLiteral("/run/host.lock"));
        return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
    }

    // Kills a process of ours by its id, unless the id now names another program.
    static void killIfStill(qint64 pid, const QByteArray &program) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid > 0 && comm.open(QIODevice::ReadOnly) && program.startsWith(comm.readAll().trimmed()))
            ::kill(pid_t(pid), SIGKILL);
    }

    void killEverything() {
        for (auto &phone : _phones) {
            if (phone->state() != QProcess::NotRunning) {
                phone->kill();
                phone->waitForFinished(5000);
            }
        }
        if (_product && _product->state() != QProcess::NotRunning) {
            _product->kill();
            _product->waitForFinished(5000);
        }
        killIfStill(hostPid(), "pellandor-host");
        for (qint64 pid : _driver.pids()) killIfStill(pid, "pellandor-window");
    }

    bool phoneLease(QByteArray *output) {
        const QString log = path(QStringLiteral("leases.log"));
        QFile::remove(log);
        const QStringList command = _ns.inClient({"busybox", "udhcpc", "-f", "-q", "-n", "-i", _ns.clientIf, "-s",
                                                  path(QStringLiteral("udhcpc.sh")), "-t", "5", "-T", "1"});
        if (netns::run(QStringLiteral("ip"), command, output, 20000) != 0) return false;
        return !netns::events(log, QStringLiteral("bound")).isEmpty();
    }

    QProcess *startPhone(const QStringList &arguments) {
        auto phone = std::make_unique<QProcess>();
        phone->setProcessChannelMode(QProcess::MergedChannels);
        phone->start(QStringLiteral("ip"), _ns.inClient(QStringList{QStringLiteral("python3"), qEnvironmentVariable("PHONE_SIM")} +
                                                        arguments));
        _phones.push_back(std::move(phone));
        return _phones.back().get();
    }

    QCborMap rows() {
        const QCborMap r = _driver.command(_main, QStringLiteral("transferRows"));
        return r.value(QStringLiteral("ok")).toBool() ? r.value(QStringLiteral("value")).toMap() : QCborMap();
    }

    QCborMap act(const QString &command, QCborMap fields = {}) {
        const QCborMap r = _driver.command(_main, command, fields);
        return r.value(QStringLiteral("ok")).toBool() ? r.value(QStringLiteral("value")).toMap() : QCborMap();
    }

    QCborMap geometry(const QString &item) {
        const QCborMap r = _driver.command(_main, QStringLiteral("geometry"), QCborMap{{QStringLiteral("name"), item}});
        return r.value(QStringLiteral("ok")).toBool() ? r.value(QStringLiteral("value")).toMap() : QCborMap();
    }

    QString screenshot(const QString &name) {
        const QString dir = qEnvironmentVariable("HOST_E2E_ARTIFACTS");
        const QString file = dir.isEmpty() ? path(name) : dir + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(file).path());
        const QCborMap r = _driver.command(_main, QStringLiteral("screenshot"), QCborMap{{QStringLiteral("path"), file}});
        return r.value(QStringLiteral("ok")).toBool() ? file : QString();
    }

    // Where the product put a received file of that name (under the sandbox).
    QString received(const QString &name) const {
        QDirIterator it(sandbox() + QStringLiteral("/Documents"), {name}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    static QString describe(const QCborMap &state) {
        return QString::fromUtf8(QJsonDocument(state.toJsonObject()).toJson(QJsonDocument::Compact));
    }

    // The rows by kind: file rows (folders among them) by name.
    static QMap<QString, QCborMap> fileRows(const QCborMap &state) {
        QMap<QString, QCborMap> files;
        for (const QCborValue &row : state.value(QStringLiteral("rows")).toArray()) {
            const QCborMap m = row.toMap();
            if (m.value(QStringLiteral("kind")).toString() == QLatin1String("file"))
                files.insert(m.value(QStringLiteral("name")).toString(), m);
        }
        return files;
    }
    static QList<QCborMap> photoRows(const QCborMap &state) {
        QList<QCborMap> photos;
        for (const QCborValue &row : state.value(QStringLiteral("rows")).toArray()) {
            const QCborMap m = row.toMap();
            if (m.value(QStringLiteral("kind")).toString() == QLatin1String("photos")) photos.append(m);
        }
        return photos;
    }
    static int rowIndex(const QCborMap &state, const QString &name) {
        const QCborArray all = state.value(QStringLiteral("rows")).toArray();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).toMap().value(QStringLiteral("name")).toString() == name) return i;
        return -1;
    }

    QStringList _files;  // the three files the first phone sends
    QString _folder;     // its folder
    QStringList _photos; // its twelve photos

public:
    ~GateE2E() override {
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
        _unique = QUuid::createUuid().toString(QUuid::Id128).left(8);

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
        const QString data = sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(writeFile(data + QStringLiteral("/install.json"),
                          "{\"hotspot_passphrase\": \"" + kPassphrase.toUtf8() + "\"}"));
        QVERIFY(netns::writeUdhcpcScript(path(QStringLiteral("udhcpc.sh")), path(QStringLiteral("leases.log")), true));

        // What the first phone sends: 3 files, a folder of two, 12 photos.
        for (int i = 0; i < 3; ++i) {
            _files.append(QStringLiteral("report-%1-%2.bin").arg(_unique).arg(i));
            QVERIFY(writeFile(path(QStringLiteral("phone/") + _files.last()), randomBytes(40000 + i * 70001)));
        }
        _folder = QStringLiteral("trip-%1").arg(_unique);
        QVERIFY(writeFile(path(QStringLiteral("phone/%1/notes.txt").arg(_folder)), randomBytes(3000)));
        QVERIFY(writeFile(path(QStringLiteral("phone/%1/inner/map.bin").arg(_folder)), randomBytes(9000)));
        for (int i = 0; i < 12; ++i) {
            QImage picture(96, 72, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 30, 200, 230));
            _photos.append(QStringLiteral("IMG_%1_%2.jpg").arg(_unique).arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(picture.save(path(QStringLiteral("phone/") + _photos.last()), "JPEG"));
        }
        QVERIFY(writeFile(pcFile(0), randomBytes(150000)));
        QVERIFY(writeFile(pcFile(1), randomBytes(61000)));

        // The host's opener records what it was asked to open.
        const QString opener = path(QStringLiteral("opener.sh"));
        QVERIFY(writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openerLog().toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(opener, QFile::permissions(opener) | QFile::ExeOwner));

        const QString failed = _ns.create(QStringLiteral("G"), kPcAddress + QStringLiteral("/24"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(_ns.serverCarrier(), 5000);
        QVERIFY(_driver.listen(path(QStringLiteral("driver.sock"))));

        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("PELLANDOR_SANDBOX"), sandbox());
        e.insert(QStringLiteral("PELLANDOR_TEST_DRIVER"), _driver.serverName());
        e.insert(QStringLiteral("CORVINA2_HOSTED_INTERFACE"), _ns.serverIf);
        e.insert(QStringLiteral("PELLANDOR_OPENER"), opener);
        // The test's two dialogs (SELECT twice) pick one PC file each.
        e.insert(QStringLiteral("PELLANDOR_DIALOG_ANSWERS"),
                 QString::fromUtf8(QJsonDocument(QJsonArray{pcFile(0), pcFile(1)}).toJson(QJsonDocument::Compact)));
        _product = std::make_unique<QProcess>();
        _product->setProcessEnvironment(e);
        _product->setProcessChannelMode(QProcess::MergedChannels);
        connect(_product.get(), &QProcess::readyRead, this, [this] { _output += _product->readAll(); });
        _product->start(QStringLiteral("ip"), _ns.inServer({_launcher}));
        _main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(_main, "the main window did not start");
        QTRY_VERIFY_WITH_TIMEOUT(_output.contains("HomeController init: startWifiSuccess ssidname = "), kStartMs);
        QByteArray clientOutput;
        QVERIFY2(phoneLease(&clientOutput), clientOutput.constData());
    }

    void aPhoneSendsPhotosAFolderAndFiles() {
        QVERIFY(_main);
        QStringList arguments{QStringLiteral("send"), QStringLiteral("--name"), QStringLiteral("Pixel Gate"),
                              QStringLiteral("--discover-wait"), QStringLiteral("3"), QStringLiteral("--timeout"),
                              QStringLiteral("40"), QStringLiteral("--linger"), QStringLiteral("3")};
        for (const QString &photo : _photos) arguments.append(path(QStringLiteral("phone/") + photo));
        arguments.append(path(QStringLiteral("phone/") + _folder));
        for (const QString &file : _files) arguments.append(path(QStringLiteral("phone/") + file));
        QProcess *phone = startPhone(arguments);
        QVERIFY(phone->waitForStarted(5000));

        // Rows appear and every one reaches "finished".
        QCborMap state;
        const bool finished = QTest::qWaitFor(
            [&] {
                state = rows();
                const auto files = fileRows(state);
                const auto photos = photoRows(state);
                if (files.size() != 4 || photos.size() != 1) return false;
                for (const QCborMap &row : files)
                    if (row.value(QStringLiteral("state")).toString() != QLatin1String("finished")) return false;
                for (const QCborValue &photo : photos.first().value(QStringLiteral("photos")).toArray())
                    if (photo.toMap().value(QStringLiteral("state")).toString() != QLatin1String("finished")) return false;
                return true;
            },
            kTransferMs);
        QVERIFY2(finished, qPrintable(describe(state) + QString::fromUtf8(phone->readAll() + _output.right(3000))));

        const QCborArray all = state.value(QStringLiteral("rows")).toArray();
        QCOMPARE(all.first().toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("notify"));
        const QMap<QString, QCborMap> files = fileRows(state);
        for (const QString &file : _files) {
            QVERIFY2(files.contains(file), qPrintable(describe(state)));
            QCOMPARE(files.value(file).value(QStringLiteral("isFolder")).toBool(), false);
            QCOMPARE(files.value(file).value(QStringLiteral("side")).toString(), QStringLiteral("receive"));
        }
        QVERIFY2(files.contains(_folder), qPrintable(describe(state)));
        QCOMPARE(files.value(_folder).value(QStringLiteral("isFolder")).toBool(), true);
        const QCborArray photos = photoRows(state).first().value(QStringLiteral("photos")).toArray();
        QCOMPARE(photos.size(), 12);
        QStringList photoNames;
        for (const QCborValue &photo : photos) photoNames.append(photo.toMap().value(QStringLiteral("name")).toString());
        photoNames.sort();
        QCOMPARE(photoNames, _photos);

        // Byte-identical in the receive folder.
        for (const QString &name : _files + _photos + QStringList{QStringLiteral("notes.txt"), QStringLiteral("map.bin")}) {
            const QString at = received(name);
            QVERIFY2(!at.isEmpty(), qPrintable(name));
            const QString source = name == QLatin1String("notes.txt") ? path(QStringLiteral("phone/%1/notes.txt").arg(_folder))
                                   : name == QLatin1String("map.bin")
                                       ? path(QStringLiteral("phone/%1/inner/map.bin").arg(_folder))
                                       : path(QStringLiteral("phone/") + name);
            QCOMPARE(digest(at), digest(source));
        }
        QVERIFY(!screenshot(QStringLiteral("gate-rows.png")).isEmpty());
        const bool ended = phone->waitForFinished(kTransferMs);
        const QByteArray said = phone->readAll();
        QVERIFY2(ended && said.contains("RESULT OK send"), said.constData());
    }

    void openRunsTheHostsOpener() {
        QVERIFY(_main);
        const QCborMap state = rows();
        const int row = rowIndex(state, _files.at(1));
        QVERIFY2(row >= 0, qPrintable(describe(state)));
        QVERIFY(!act(QStringLiteral("transferOpen"), QCborMap{{QStringLiteral("row"), row}}).isEmpty());
        const QString expected = QFileInfo(received(_files.at(1))).absoluteFilePath();
        QString opened;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile log(openerLog());
                opened = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).trimmed() : QString();
                return !opened.isEmpty();
            }(),
            kCommandMs);
        QCOMPARE(QFileInfo(opened).absoluteFilePath(), expected);

        // OPEN FOLDER: the opener gets the folder the file is in.
        QVERIFY(!act(QStringLiteral("transferOpenFolder"), QCborMap{{QStringLiteral("row"), row}}).isEmpty());
        QStringList lines;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile log(openerLog());
                lines = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).trimmed().split(QLatin1Char('\n'))
                                                      : QStringList();
                return lines.size() >= 2;
            }(),
            kCommandMs);
        QCOMPARE(QFileInfo(lines.at(1)).absoluteFilePath(), QFileInfo(expected).absolutePath());
    }

    void theDropShowsReconnectAndASecondPhonePairsAndReceivesSelectedFiles() {
        QVERIFY(_main);
        // The first phone said goodbye when it was done: the bar's disconnected look.
        QTRY_VERIFY_WITH_TIMEOUT(rows().value(QStringLiteral("connected")) == QCborValue(false), kCommandMs);
        QTRY_COMPARE_WITH_TIMEOUT(geometry(QStringLiteral("selectBarButtonText")).value(QStringLiteral("text")).toString(),
                                  QStringLiteral("RECONNECT"), kCommandMs);
        QVERIFY(!screenshot(QStringLiteral("gate-disconnected.png")).isEmpty());

        // RECONNECT: the QR page.
        QVERIFY(!act(QStringLiteral("transferBarButton")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry(QStringLiteral("qrcodePageSlot")).value(QStringLiteral("visible")).toBool(),
                                 kCommandMs);

        // A second phone pairs and takes what the PC sends.
        const QString out = path(QStringLiteral("phone-received"));
        QVERIFY(QDir().mkpath(out));
        QProcess *phone = startPhone({QStringLiteral("receive"), QStringLiteral("--name"), QStringLiteral("Galaxy Gate"),
                                      QStringLiteral("--discover-wait"), QStringLiteral("3"), QStringLiteral("--timeout"),
                                      QStringLiteral("40"), QStringLiteral("--expect"), QStringLiteral("2"),
                                      QStringLiteral("--out"), out});
        QVERIFY(phone->waitForStarted(5000));
        const bool linked = QTest::qWaitFor(
            [&] {
                return geometry(QStringLiteral("selectBarButtonText")).value(QStringLiteral("text")).toString() ==
                           QLatin1String("SELECT") &&
                       rows().value(QStringLiteral("connected")).toBool();
            },
            kStartMs);
        QVERIFY2(linked, (phone->readAll() + _output.right(3000)).constData());

        // SELECT twice: each scripted dialog picks one PC file (the phone
        // pulls once it has been offered both).
        QVERIFY(!act(QStringLiteral("transferBarButton")).isEmpty());
        const QString first = QFileInfo(pcFile(0)).fileName();
        QTRY_VERIFY_WITH_TIMEOUT(fileRows(rows()).contains(first), kCommandMs);
        QVERIFY(!act(QStringLiteral("transferBarButton")).isEmpty());
        QCborMap state;
        const bool sent = QTest::qWaitFor(
            [&] {
                state = rows();
                const auto files = fileRows(state);
                for (int n = 0; n < 2; ++n) {
                    const QCborMap row = files.value(QFileInfo(pcFile(n)).fileName());
                    if (row.value(QStringLiteral("state")).toString() != QLatin1String("finished")) return false;
                }
                return true;
            },
            kTransferMs);
        QVERIFY2(sent, qPrintable(describe(state) + QString::fromUtf8(phone->readAll() + _output.right(3000))));
        for (int n = 0; n < 2; ++n)
            QCOMPARE(fileRows(state).value(QFileInfo(pcFile(n)).fileName()).value(QStringLiteral("side")).toString(),
                     QStringLiteral("send"));
        const bool ended = phone->waitForFinished(kTransferMs);
        const QByteArray said = phone->readAll();
        QVERIFY2(ended && said.contains("RESULT OK receive"), said.constData());
        for (int n = 0; n < 2; ++n) {
            QDirIterator it(out, {QFileInfo(pcFile(n)).fileName()}, QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(it.hasNext(), "the phone did not keep the file");
            QCOMPARE(digest(it.next()), digest(pcFile(n)));
        }
        QVERIFY(!screenshot(QStringLiteral("gate-sent.png")).isEmpty());
    }

    void cleanupTestCase() {
        if (_main) _driver.command(_main, QStringLiteral("quit"), {}, 5000);
        killEverything();
        _ns.remove();
        // What the product printed, next to the pictures.
        const QString dir = qEnvironmentVariable("HOST_E2E_ARTIFACTS");
        if (!dir.isEmpty()) writeFile(dir + QStringLiteral("/gate-product.log"), _output);
    }
};

QTEST_GUILESS_MAIN(GateE2E)
#include "test_gate_e2e.moc"

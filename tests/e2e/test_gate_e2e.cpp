// The transfer page through the real processes: the product in a "PC"
// network namespace opens its hotspot, a phone simulator in the other
// namespace links and sends 12 photos, a folder and 3 files in one session;
// the page shows one photo row, a folder row and three file rows that reach
// "finished", and the files land byte-identical. OPEN of a received file
// runs the host's opener with it. The phone's goodbye turns the select bar
// to RECONNECT; RECONNECT returns to the QR page, a second phone pairs, and
// SELECT twice (scripted dialog answers) sends it two files byte-identical.
// A row cancelled mid-transfer stops on both sides, a received one (a phone
// serving slowly) and a sent one (a phone pulling slowly). Last, every ended
// record's result events are read back from the product's event store.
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <algorithm>

namespace {

using Window = DriverFixture::Window;
using e2e::digest;
using e2e::randomBytes;
using e2e::writeFile;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
constexpr int kTransferMs = 30000;   // one phone's whole session
constexpr int kEventStoreMs = 60000; // the collector saves a few seconds after an event (slower under sanitizers)
const QString kPcAddress = QStringLiteral("10.79.0.1");
const QString kPassphrase = QStringLiteral("52918374");
// Far more than a slow phone moves before the cancel. What the PC sends
// must also outgrow the socket buffers between the two (the PC's progress
// counts what it handed to its socket, several MiB ahead of a slow reader).
constexpr qsizetype kLargeSize = 8 * 1024 * 1024;
constexpr qsizetype kLargePcSize = 64 * 1024 * 1024;
const QString kSlowRate = QStringLiteral("256k"); // bytes a second, the slow phones serve or pull at

// The phone simulator's result line: its command's details.
QJsonObject resultOf(const QByteArray &said) {
    const qsizetype at = said.lastIndexOf("RESULT ");
    if (at < 0) return {};
    const QList<QByteArray> words = said.mid(at).split(' ');
    const qsizetype json = said.indexOf('{', at);
    const qsizetype lineEnd = said.indexOf('\n', at);
    if (words.size() < 3 || json < 0) return {};
    return QJsonDocument::fromJson(said.mid(json, lineEnd < 0 ? -1 : lineEnd - json)).object();
}

} // namespace

class GateE2E : public QObject {
    Q_OBJECT

    ProductFixture _product;
    ProductFixture::Product *_run = nullptr;
    Window *_main = nullptr;
    QString _unique;

    QString path(const QString &name) const { return _product.path(name); }
    QString sandbox() const { return _product.sandbox(); }
    QString openerLog() const { return path(QStringLiteral("opened.log")); }
    QString pcFile(int n) const { return path(QStringLiteral("pc/pc-to-phone-%1-%2.bin").arg(_unique).arg(n)); }
    QString largePcFile() const { return path(QStringLiteral("pc/large-to-phone-%1.bin").arg(_unique)); }
    QString largePhoneFile() const { return path(QStringLiteral("phone/large-to-pc-%1.bin").arg(_unique)); }
    QByteArray output() const { return _run ? _run->output : QByteArray(); }

    QCborMap rows() { return _product.value(_main, QStringLiteral("transferRows")); }
    QCborMap act(const QString &command, QCborMap fields = {}) { return _product.value(_main, command, fields); }
    QCborMap geometry(const QString &item) { return _product.geometry(_main, item); }
    QString screenshot(const QString &name) { return _product.screenshot(_main, name); }

    // Where the product put a received file of that name (under the sandbox).
    QString received(const QString &name) const { return e2e::findFile(sandbox() + QStringLiteral("/Documents"), name); }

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

    // The link dropped (the phone said goodbye): RECONNECT, then the QR page.
    void reconnect() {
        QTRY_VERIFY_WITH_TIMEOUT(rows().value(QStringLiteral("connected")) == QCborValue(false), kCommandMs);
        QTRY_COMPARE_WITH_TIMEOUT(geometry(QStringLiteral("selectBarButtonText")).value(QStringLiteral("text")).toString(),
                                  QStringLiteral("RECONNECT"), kCommandMs);
        QVERIFY(!act(QStringLiteral("transferBarButton")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry(QStringLiteral("qrcodePageSlot")).value(QStringLiteral("visible")).toBool(),
                                 kCommandMs);
    }

    // A new phone: the simulator with that command, name and device id.
    QProcess *startPhone(const QString &command, int phone, QStringList arguments) {
        arguments = QStringList{command, QStringLiteral("--name"), QStringLiteral("Phone %1").arg(phone),
                                QStringLiteral("--device-id"), deviceId(phone), QStringLiteral("--discover-wait"),
                                QStringLiteral("3")} +
                    arguments;
        QProcess *p = _product.startPhone(arguments);
        return p->waitForStarted(5000) ? p : nullptr;
    }
    QString deviceId(int phone) const { return QStringLiteral("u.gate-%1-phone-%2").arg(_unique).arg(phone); }

    // What the phone printed so far, left for a later read.
    static QByteArray heard(QProcess *phone) { return phone->peek(phone->bytesAvailable()); }

    // Waits for the phone's link: the bar's SELECT on a connected page.
    bool linked(QProcess *phone) {
        const bool up = QTest::qWaitFor(
            [&] {
                return geometry(QStringLiteral("selectBarButtonText")).value(QStringLiteral("text")).toString() ==
                           QLatin1String("SELECT") &&
                       rows().value(QStringLiteral("connected")).toBool();
            },
            kStartMs);
        if (!up) qWarning().noquote() << heard(phone) << output().right(3000);
        return up;
    }

    // Waits for the row of that name to be moving (some progress, not done)
    // on that side, takes its picture, taps its cancel, and waits for the
    // row's cancelled state (and its picture).
    void cancelWhileMoving(QProcess *phone, const QString &name, const QString &side) {
        QCborMap row;
        int index = -1;
        const bool moving = QTest::qWaitFor(
            [&] {
                const QCborMap state = rows();
                index = rowIndex(state, name);
                row = fileRows(state).value(name);
                return index >= 0 && row.value(QStringLiteral("state")).toString() == QLatin1String("transfering") &&
                       row.value(QStringLiteral("progress")).toDouble() > 0;
            },
            kTransferMs);
        QVERIFY2(moving, qPrintable(describe(rows()) + QString::fromUtf8(heard(phone))));
        QCOMPARE(row.value(QStringLiteral("side")).toString(), side);
        QVERIFY(!screenshot(QStringLiteral("gate-%1-moving.png").arg(side)).isEmpty());
        QVERIFY(!act(QStringLiteral("transferCancel"), QCborMap{{QStringLiteral("row"), index}}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(fileRows(rows()).value(name).value(QStringLiteral("state")).toString(),
                                  QStringLiteral("cancelled"), kCommandMs);
        QVERIFY(!screenshot(QStringLiteral("gate-%1-cancelled.png").arg(side)).isEmpty());
    }

    // The states of the history rows of that name ("pellandor.db").
    QStringList historyStates(const QString &name) const {
        QStringList states;
        const auto found = e2e::queryRows(_product.dataFolder() + QStringLiteral("/pellandor.db"),
                                          QStringLiteral("SELECT state FROM \"transfer\" WHERE name = ?1"), {name});
        for (const QStringList &row : found.value_or(QList<QStringList>())) states.append(row.value(0));
        return states;
    }

    // Everything the phone printed once it ended, or empty when it did not end
    // in time (the event loop runs meanwhile: the product's output is read).
    QByteArray ended(QProcess *phone) {
        if (!QTest::qWaitFor([phone] { return phone->state() == QProcess::NotRunning; }, kTransferMs)) {
            qWarning().noquote() << "the phone did not end:" << phone->readAll();
            return {};
        }
        return phone->readAll();
    }

    QStringList _files;  // the three files the first phone sends
    QString _folder;     // its folder
    QStringList _photos; // its twelve photos

private slots:
    void initTestCase() {
        if (const QString why = ProductFixture::unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        const QString failed = _product.setUp(QStringLiteral("G"), kPcAddress, kPassphrase, true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        _unique = QUuid::createUuid().toString(QUuid::Id128).left(8);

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
        QVERIFY(writeFile(largePcFile(), randomBytes(kLargePcSize)));
        QVERIFY(writeFile(largePhoneFile(), randomBytes(kLargeSize)));

        // The host's opener records what it was asked to open.
        const QString opener = path(QStringLiteral("opener.sh"));
        QVERIFY(writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openerLog().toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(opener, QFile::permissions(opener) | QFile::ExeOwner));

        QProcessEnvironment e = _product.environment(true);
        e.insert(QStringLiteral("PELLANDOR_OPENER"), opener);
        // The test's dialogs (SELECT three times) pick one PC file each.
        e.insert(QStringLiteral("PELLANDOR_DIALOG_ANSWERS"),
                 QString::fromUtf8(
                     QJsonDocument(QJsonArray{pcFile(0), pcFile(1), largePcFile()}).toJson(QJsonDocument::Compact)));
        _run = _product.launch(e);
        _main = _product.driver().waitWindow(QStringLiteral("main"));
        QVERIFY2(_main, "the main window did not start");
        QTRY_VERIFY_WITH_TIMEOUT(output().contains("HomeController init: startWifiSuccess ssidname = "), kStartMs);
        QByteArray clientOutput;
        QVERIFY2(_product.phoneLease(&clientOutput), clientOutput.constData());
    }

    void aPhoneSendsPhotosAFolderAndFiles() {
        QVERIFY(_main);
        QStringList arguments{QStringLiteral("--timeout"), QStringLiteral("40"), QStringLiteral("--linger"),
                              QStringLiteral("3")};
        for (const QString &photo : _photos) arguments.append(path(QStringLiteral("phone/") + photo));
        arguments.append(path(QStringLiteral("phone/") + _folder));
        for (const QString &file : _files) arguments.append(path(QStringLiteral("phone/") + file));
        QProcess *phone = startPhone(QStringLiteral("send"), 1, arguments);
        QVERIFY(phone);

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
        QVERIFY2(finished, qPrintable(describe(state) + QString::fromUtf8(heard(phone) + output().right(3000))));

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
        const QByteArray said = ended(phone);
        QVERIFY2(said.contains("RESULT OK send"), said.constData());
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
        reconnect();
        if (QTest::currentTestFailed()) return;

        // A second phone pairs and takes what the PC sends.
        const QString out = path(QStringLiteral("phone-received"));
        QVERIFY(QDir().mkpath(out));
        QProcess *phone = startPhone(QStringLiteral("receive"), 2,
                                     {QStringLiteral("--timeout"), QStringLiteral("40"), QStringLiteral("--expect"),
                                      QStringLiteral("2"), QStringLiteral("--out"), out});
        QVERIFY(phone);
        QVERIFY(linked(phone));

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
        QVERIFY2(sent, qPrintable(describe(state) + QString::fromUtf8(heard(phone) + output().right(3000))));
        for (int n = 0; n < 2; ++n)
            QCOMPARE(fileRows(state).value(QFileInfo(pcFile(n)).fileName()).value(QStringLiteral("side")).toString(),
                     QStringLiteral("send"));
        const QByteArray said = ended(phone);
        QVERIFY2(said.contains("RESULT OK receive"), said.constData());
        for (int n = 0; n < 2; ++n) {
            const QString kept = e2e::findFile(out, QFileInfo(pcFile(n)).fileName());
            QVERIFY2(!kept.isEmpty(), "the phone did not keep the file");
            QCOMPARE(digest(kept), digest(pcFile(n)));
        }
        QVERIFY(!screenshot(QStringLiteral("gate-sent.png")).isEmpty());
    }

    // A phone serves a large file slowly; the row's cancel stops the PC's pull,
    // the phone is told (share_type 1 for what the PC receives) and stops
    // serving; the row says "cancelled" and nothing is left under the name.
    void aReceivedRowCancelledMidTransferStopsOnBothSides() {
        QVERIFY(_main);
        reconnect();
        if (QTest::currentTestFailed()) return;
        QProcess *phone = startPhone(QStringLiteral("send"), 3,
                                     {QStringLiteral("--timeout"), QStringLiteral("60"), QStringLiteral("--rate"),
                                      kSlowRate, largePhoneFile()});
        QVERIFY(phone);
        QVERIFY(linked(phone));
        const QString name = QFileInfo(largePhoneFile()).fileName();
        cancelWhileMoving(phone, name, QStringLiteral("receive"));
        if (QTest::currentTestFailed()) return;

        // The phone counts the record cancelled only once the PC said so; it
        // then ends (its send is done) with one pull, cut short.
        const QByteArray said = ended(phone);
        QVERIFY2(said.contains("RESULT OK send"), said.constData());
        QVERIFY2(said.contains("(share_type 1)"), said.constData());
        const QJsonObject result = resultOf(said);
        QCOMPARE(result.value(QStringLiteral("cancelled")).toInt(), 1);
        QCOMPARE(result.value(QStringLiteral("requests")).toInt(), 1);
        QVERIFY2(result.value(QStringLiteral("bytes")).toInteger() < kLargeSize, said.constData());

        // Nothing of it anywhere in the sandbox: no final file, no temporary one left.
        const QString left = e2e::findFile(sandbox(), QLatin1Char('*') + QFileInfo(name).completeBaseName() + QLatin1Char('*'));
        QVERIFY2(left.isEmpty(), qPrintable(left));
        QCOMPARE(historyStates(name), QStringList{QStringLiteral("cancelled")});
    }

    // SELECT offers a large file to a phone that pulls slowly; the row's
    // cancel stops the PC's serving and tells the phone (share_type 0).
    void aSentRowCancelledMidTransferStopsOnBothSides() {
        QVERIFY(_main);
        reconnect();
        if (QTest::currentTestFailed()) return;
        const QString out = path(QStringLiteral("phone-cancelled"));
        QVERIFY(QDir().mkpath(out));
        QProcess *phone = startPhone(QStringLiteral("receive"), 4,
                                     {QStringLiteral("--timeout"), QStringLiteral("60"), QStringLiteral("--expect"),
                                      QStringLiteral("1"), QStringLiteral("--rate"), kSlowRate, QStringLiteral("--out"),
                                      out});
        QVERIFY(phone);
        QVERIFY(linked(phone));
        QVERIFY(!act(QStringLiteral("transferBarButton")).isEmpty()); // the third dialog: the large file
        const QString name = QFileInfo(largePcFile()).fileName();
        cancelWhileMoving(phone, name, QStringLiteral("send"));
        if (QTest::currentTestFailed()) return;

        const QByteArray said = ended(phone);
        QVERIFY2(said.contains("(share_type 0)"), said.constData());
        const QJsonObject result = resultOf(said);
        QCOMPARE(result.value(QStringLiteral("received")).toInt(), 0);
        const QJsonArray failed = result.value(QStringLiteral("failed")).toArray();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().toObject().value(QStringLiteral("name")).toString(), name);
        QVERIFY2(QDir(out).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty(), said.constData());
        QCOMPARE(historyStates(name), QStringList{QStringLiteral("cancelled")});
    }

    // Every ended record's result events, read back from the event store.
    void theResultEventsAreInTheEventStore() {
        QVERIFY(_main);
        const QString store = _product.dataFolder() + QStringLiteral("/borvi.db");
        // The expected result events: name → (direction, record name, result, media type,
        // extension, size, the phone's id), one per record that ended.
        struct Ended {
            QString event, single, name, result, type, ext;
            qint64 size;
            int phone;
            int itemCount = -1; // a received folder
        };
        QList<Ended> expected;
        for (const QString &photo : _photos)
            expected.append({QStringLiteral("KwReceivedPhoto"), QStringLiteral("TS_ReceivedResult"), photo,
                             QStringLiteral("success"), QStringLiteral("photo"), QStringLiteral("jpg"),
                             QFileInfo(path(QStringLiteral("phone/") + photo)).size(), 1});
        for (const QString &file : _files)
            expected.append({QStringLiteral("KwReceivedFile"), QStringLiteral("TS_ReceivedResult"), file,
                             QStringLiteral("success"), QStringLiteral("file"), QStringLiteral("bin"),
                             QFileInfo(path(QStringLiteral("phone/") + file)).size(), 1});
        // The folder: only its album event (media type file), with its item count.
        expected.append({QStringLiteral("KwReceivedFile"), QString(), _folder, QStringLiteral("success"), QString(),
                         QString(), 3000 + 9000, 1, 2});
        for (int n = 0; n < 2; ++n)
            expected.append({QStringLiteral("KwSentFile"), QStringLiteral("TS_SendResult"), QFileInfo(pcFile(n)).fileName(),
                             QStringLiteral("success"), QStringLiteral("file"), QStringLiteral("bin"),
                             QFileInfo(pcFile(n)).size(), 2});
        expected.append({QStringLiteral("KwReceivedFile"), QStringLiteral("TS_ReceivedResult"),
                         QFileInfo(largePhoneFile()).fileName(), QStringLiteral("cancel"), QStringLiteral("file"),
                         QStringLiteral("bin"), kLargeSize, 3});
        expected.append({QStringLiteral("KwSentFile"), QStringLiteral("TS_SendResult"), QFileInfo(largePcFile()).fileName(),
                         QStringLiteral("cancel"), QStringLiteral("file"), QStringLiteral("bin"), kLargePcSize, 4});
        const int singles = int(std::count_if(expected.cbegin(), expected.cend(), [](const Ended &e) { return !e.single.isEmpty(); }));

        // The collector saves its buffer a few seconds after the last event.
        QList<e2e::StoredEvent> events;
        QStringList malformed;
        auto results = [](const QList<e2e::StoredEvent> &all, const QString &prefix) {
            QList<e2e::StoredEvent> some;
            for (const auto &event : all)
                if (event.name.startsWith(prefix)) some.append(event);
            return some;
        };
        const bool stored = QTest::qWaitFor(
            [&] {
                malformed.clear();
                events = e2e::readEventStore(store, &malformed).value_or(QList<e2e::StoredEvent>());
                return results(events, QStringLiteral("Kw")).size() >= expected.size() &&
                       results(events, QStringLiteral("TS_")).size() >= singles;
            },
            kEventStoreMs);
        QVERIFY2(malformed.isEmpty(), qPrintable(malformed.join(QLatin1Char('\n'))));
        QVERIFY2(stored, qPrintable(QStringLiteral("%1 events in the store").arg(events.size())));

        const QList<e2e::StoredEvent> named = results(events, QStringLiteral("Kw"));
        QCOMPARE(named.size(), expected.size());
        QCOMPARE(results(events, QStringLiteral("TS_")).size(), singles);
        const QStringList resultKeys{QStringLiteral("filesize"), QStringLiteral("name"), QStringLiteral("peer_app_ver"),
                                     QStringLiteral("peer_borvi_id"), QStringLiteral("result"),
                                     QStringLiteral("modify_time")};
        QMultiMap<QString, QString> singleWanted; // event name → "size result type ext"
        QMultiMap<QString, QString> singleFound;
        for (const Ended &e : expected) {
            const auto it = std::find_if(named.cbegin(), named.cend(), [&](const e2e::StoredEvent &event) {
                return event.parameter(QStringLiteral("name")) == e.name;
            });
            QVERIFY2(it != named.cend(), qPrintable(e.name));
            QCOMPARE(it->kind, 0);
            QCOMPARE(it->name, e.event);
            QCOMPARE(it->keys(), e.itemCount >= 0 ? resultKeys + QStringList{QStringLiteral("itemcount")} : resultKeys);
            QCOMPARE(it->parameter(QStringLiteral("filesize")), QString::number(e.size));
            QCOMPARE(it->parameter(QStringLiteral("peer_app_ver")), QStringLiteral("1"));
            QCOMPARE(it->parameter(QStringLiteral("peer_borvi_id")), deviceId(e.phone));
            QCOMPARE(it->parameter(QStringLiteral("result")), e.result);
            QVERIFY(it->parameter(QStringLiteral("modify_time")).toLongLong() > 0);
            if (e.itemCount >= 0) QCOMPARE(it->parameter(QStringLiteral("itemcount")), QString::number(e.itemCount));
            if (!e.single.isEmpty())
                singleWanted.insert(e.single, QStringLiteral("%1 %2 %3 %4").arg(e.size).arg(e.result, e.type, e.ext));
        }
        for (const auto &event : results(events, QStringLiteral("TS_"))) {
            QCOMPARE(event.keys(), (QStringList{QStringLiteral("filesize_ex"), QStringLiteral("result"),
                                                QStringLiteral("type"), QStringLiteral("ext")}));
            singleFound.insert(event.name, QStringLiteral("%1 %2 %3 %4")
                                               .arg(event.parameter(QStringLiteral("filesize_ex")),
                                                    event.parameter(QStringLiteral("result")),
                                                    event.parameter(QStringLiteral("type")),
                                                    event.parameter(QStringLiteral("ext"))));
        }
        auto sorted = [](const QMultiMap<QString, QString> &m) {
            QStringList all;
            for (auto it = m.cbegin(); it != m.cend(); ++it) all.append(it.key() + QLatin1Char(' ') + it.value());
            all.sort();
            return all;
        };
        QCOMPARE(sorted(singleFound), sorted(singleWanted));

        // The taps: SELECT three times, RECONNECT three times, OPEN and OPEN FOLDER.
        QStringList clicks;
        for (const auto &event : events)
            if (event.name == QLatin1String("VE_Click")) clicks.append(event.parameter(QStringLiteral("pve_cur")));
        QCOMPARE(clicks.count(QStringLiteral("/transfer/bottomBar/select")), 3);
        QCOMPARE(clicks.count(QStringLiteral("/transfer/bottomBar/reconnect")), 3);
        QVERIFY2(clicks.contains(QStringLiteral("/transfer/content/file/unsupported")), qPrintable(clicks.join(' ')));
        QVERIFY2(clicks.contains(QStringLiteral("/transfer/content/directory/unsupported")), qPrintable(clicks.join(' ')));
    }

    void cleanupTestCase() {
        if (_main) _product.driver().command(_main, QStringLiteral("quit"), {}, 5000);
        _product.killEverything();
        // What the product printed, next to the pictures.
        const QString dir = qEnvironmentVariable("HOST_E2E_ARTIFACTS");
        if (!dir.isEmpty()) writeFile(dir + QStringLiteral("/gate-product.log"), output());
    }
};

QTEST_GUILESS_MAIN(GateE2E)
#include "test_gate_e2e.moc"

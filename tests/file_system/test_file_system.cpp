// The file-system plug-in channel (a scripted plug-in): each operation's
// method name, exactly as the plug-in spells it, on its own channel with a
// list of one text; the text-or-none answers; failures; nothing kept.
#include "app/file_system/file_system.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Operation = std::function<QCoro::Task<std::optional<QString>>(QString)>;

Operation operation(const QString &name) {
    if (name == QLatin1String("writePhotoToCache")) return &FileSystem::writePhotoToCache;
    if (name == QLatin1String("writeVideoToCache")) return &FileSystem::writeVideoToCache;
    if (name == QLatin1String("writeLivePhotoPhotoPartToCache")) return &FileSystem::writeLivePhotoPhotoPartToCache;
    if (name == QLatin1String("writeLivePhotoVideoPartToCahce")) return &FileSystem::writeLivePhotoVideoPartToCahce;
    if (name == QLatin1String("wirteContactToCache")) return &FileSystem::wirteContactToCache;
    return {};
}

const QStringList kWriteMethods{"writePhotoToCache", "writeVideoToCache", "writeLivePhotoPhotoPartToCache",
                                "writeLivePhotoVideoPartToCahce", "wirteContactToCache"};

} // namespace

class FileSystemTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHostInstance> _fake;
    FakeHostTransport &host() { return _fake->host; }

private slots:
    void init() {
        _fake = std::make_unique<FakeHostInstance>();
        FileSystem::reset();
    }
    void cleanup() {
        FileSystem::reset();
        _fake.reset();
    }

    void eachWriteAsksThePlugInAndGivesItsPath_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<FakeReply>("answer");
        QTest::addColumn<QString>("outcome");
        for (const QString &m : kWriteMethods) {
            const QByteArray name = m.toUtf8();
            QTest::newRow((name + " path").constData()) << m << FakeReply::of(QStringLiteral("C:\\Cache\\a.jpg"))
                                                       << "C:\\Cache\\a.jpg";
            QTest::newRow((name + " none").constData()) << m << FakeReply::null() << "<none>";
        }
        QTest::newRow("an integer") << "writePhotoToCache" << FakeReply::of(7) << "<type error>";
        QTest::newRow("a list") << "wirteContactToCache" << FakeReply::of(QCborArray{"a"}) << "<type error>";
        QTest::newRow("an error reply") << "writeVideoToCache"
                                        << FakeReply::error(QStringLiteral("no-item"), QStringLiteral("gone"))
                                        << "<error no-item>";
        QTest::newRow("nothing answers") << "writeLivePhotoVideoPartToCahce" << FakeReply::notImplemented()
                                         << "<not implemented>";
    }
    void eachWriteAsksThePlugInAndGivesItsPath() {
        QFETCH(QString, method);
        QFETCH(FakeReply, answer);
        QFETCH(QString, outcome);
        host().reply(method, answer);
        QString got;
        try {
            const std::optional<QString> path = test::run(operation(method)(QStringLiteral("ph://A1B2/L0/001")));
            got = path ? *path : QStringLiteral("<none>");
        } catch (const ReplyTypeError &) {
            got = QStringLiteral("<type error>");
        } catch (const HostCallError &e) {
            got = QStringLiteral("<error %1>").arg(e.code());
        } catch (const HostMethodNotImplemented &) {
            got = QStringLiteral("<not implemented>");
        }
        QCOMPARE(got, outcome);
        const QList<RecordedCall> calls = host().calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].channel, QStringLiteral("com.pellandor.velloq.plugin.FileSystem.method"));
        QCOMPARE(calls[0].method, method);
        QCOMPARE(calls[0].argument, QCborValue(QCborArray{QStringLiteral("ph://A1B2/L0/001")}));
    }

    void deleteCacheGivesWhateverThePlugInAnswers() {
        host().reply(QStringLiteral("deleteCache"), FakeReply::of(true));
        QCOMPARE(test::run(FileSystem::deleteCache(QStringLiteral("C:\\Cache\\a.jpg"))), QCborValue(true));
        host().reply(QStringLiteral("deleteCache"), FakeReply::null());
        QVERIFY(test::run(FileSystem::deleteCache(QStringLiteral("C:\\Cache\\a.jpg"))).isNull());
        const QList<RecordedCall> calls = host().callsTo(QStringLiteral("deleteCache"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].channel, FileSystem::channelName);
        QCOMPARE(calls[0].argument, QCborValue(QCborArray{QStringLiteral("C:\\Cache\\a.jpg")}));
    }

    void nothingIsKeptBetweenCalls() {
        host().replyOnce(QStringLiteral("writePhotoToCache"), FakeReply::of(QStringLiteral("C:\\Cache\\1.jpg")));
        host().replyOnce(QStringLiteral("writePhotoToCache"), FakeReply::of(QStringLiteral("C:\\Cache\\2.jpg")));
        QCOMPARE(test::run(FileSystem::writePhotoToCache(QStringLiteral("x"))), std::optional<QString>("C:\\Cache\\1.jpg"));
        QCOMPARE(test::run(FileSystem::writePhotoToCache(QStringLiteral("x"))), std::optional<QString>("C:\\Cache\\2.jpg"));
        QCOMPARE(host().count(QStringLiteral("writePhotoToCache")), 2);
    }
};

QTEST_MAIN(FileSystemTest)
#include "test_file_system.moc"

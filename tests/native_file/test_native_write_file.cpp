// Appending to a file through the host's native file handles (a scripted
// host): what is sent for each step, and that a write the host does not
// confirm, or a write after a seek that failed, fails instead of passing for
// written. A seek answered with none still appends.
#include "app/utility/native_write_file.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "../zip_streams/host_log.h"

#include <QtTest>

#include <memory>

namespace {

const QString kPath = QStringLiteral("C:\\Users\\u\\Videos\\Pellandor\\clip.mp4");

} // namespace

class NativeWriteFileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHostInstance> _fake;
    FakeHostTransport &host() { return _fake->host; }

    std::shared_ptr<NativeWriteFile> openFile() {
        auto file = test::run(NativeWriteFile::open(kPath));
        [&] { QVERIFY(file); }();
        return file;
    }

private slots:
    void init() {
        _fake = std::make_unique<FakeHostInstance>();
        host().reply(QStringLiteral("nativeOpenWriteFile"), FakeReply::of(9));
        host().reply(QStringLiteral("nativeSetFilePointer"), FakeReply::of(1000));
        host().reply(QStringLiteral("nativeWriteFileData"), FakeReply::of(true));
        host().reply(QStringLiteral("nativeCloseWriteFile"), FakeReply::of(true));
    }
    void cleanup() { _fake.reset(); }

    void appendingSendsOpenSeekWritesAndClose() {
        auto file = openFile();
        QCOMPARE(file->handle(), qint64(9));
        auto seeking = file->seek(); // the downloader does not wait for it
        test::run(file->write(QByteArray("part1")));
        test::run(file->write(QByteArray("part2")));
        QCOMPARE(test::run(std::move(seeking)), std::optional<qint64>(1000));
        test::run(file->close());
        QCOMPARE(file->handle(), qint64(9));
        QCOMPARE(hostlog::lines(host()),
                 QStringList({"nativeOpenWriteFile [\"C:\\Users\\u\\Videos\\Pellandor\\clip.mp4\"]",
                              "nativeSetFilePointer [9, 2, 0]", "nativeWriteFileData [9, bytes(part1)]",
                              "nativeWriteFileData [9, bytes(part2)]", "nativeCloseWriteFile [9]"}));
    }

    void aPathThatDoesNotOpenIsNone() {
        host().reply(QStringLiteral("nativeOpenWriteFile"), FakeReply::null());
        QVERIFY(!test::run(NativeWriteFile::open(kPath)));
    }

    void aWriteFailsUnlessTheHostConfirmsIt_data() {
        QTest::addColumn<FakeReply>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("true") << FakeReply::of(true) << true;
        QTest::newRow("false") << FakeReply::of(false) << false;
        QTest::newRow("no answer") << FakeReply::null() << false;
    }
    void aWriteFailsUnlessTheHostConfirmsIt() {
        QFETCH(FakeReply, answer);
        QFETCH(bool, written);
        host().replyOnce(QStringLiteral("nativeWriteFileData"), answer);
        auto file = openFile();
        if (written) {
            test::run(file->write(QByteArray("chunk")));
        } else {
            QVERIFY(test::failsWith<NativeWriteFileError>(file->write(QByteArray("chunk"))));
        }
        QCOMPARE(host().count(QStringLiteral("nativeWriteFileData")), 1);
        // The next write is judged by its own answer.
        test::run(file->write(QByteArray("next")));
    }

    // The host answers a seek with the new position or with none; either
    // way the writes after it append.
    void aWriteWaitsForTheSeekAndThenAppends_data() {
        QTest::addColumn<FakeReply>("seekAnswer");
        QTest::addColumn<qint64>("position"); // -1: none
        QTest::newRow("at 0") << FakeReply::of(0) << qint64(0);
        QTest::newRow("at 1000") << FakeReply::of(1000) << qint64(1000);
        QTest::newRow("none") << FakeReply::null() << qint64(-1);
    }
    void aWriteWaitsForTheSeekAndThenAppends() {
        QFETCH(FakeReply, seekAnswer);
        QFETCH(qint64, position);
        host().reply(QStringLiteral("nativeSetFilePointer"), FakeReply::held());
        auto file = openFile();
        auto seeking = file->seek();
        auto writing = file->write(QByteArray("tail"));
        QTRY_COMPARE(host().count(QStringLiteral("nativeSetFilePointer")), 1);
        test::spin();
        QVERIFY2(!writing.isReady(), "the write waits for the seek's answer");
        QCOMPARE(host().count(QStringLiteral("nativeWriteFileData")), 0);

        host().answer(host().callsTo(QStringLiteral("nativeSetFilePointer")).first().id, seekAnswer);
        test::run(std::move(writing));
        const std::optional<qint64> answered = test::run(std::move(seeking));
        QCOMPARE(answered, position < 0 ? std::optional<qint64>() : std::optional<qint64>(position));
        test::run(file->write(QByteArray("more")));
        QCOMPARE(hostlog::lines(host()).mid(1),
                 QStringList({"nativeSetFilePointer [9, 2, 0]", "nativeWriteFileData [9, bytes(tail)]",
                              "nativeWriteFileData [9, bytes(more)]"}));
    }

    // A seek that failed leaves the position unknown: no write is sent (it
    // would land at the file's start) until a seek succeeds.
    void aWriteAfterAFailedSeekFailsWithoutWriting_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("error reply") << "error";
        QTest::newRow("answer of another kind") << "text";
        QTest::newRow("channel closed") << "closed";
    }
    void aWriteAfterAFailedSeekFailsWithoutWriting() {
        QFETCH(QString, how);
        host().reply(QStringLiteral("nativeSetFilePointer"), FakeReply::held());
        auto file = openFile();
        auto seeking = file->seek();
        auto writing = file->write(QByteArray("would land at the start"));
        QTRY_COMPARE(host().count(QStringLiteral("nativeSetFilePointer")), 1);
        const quint64 seekCall = host().callsTo(QStringLiteral("nativeSetFilePointer")).first().id;
        if (how == QLatin1String("closed")) {
            host().close();
        } else if (how == QLatin1String("text")) {
            host().answer(seekCall, FakeReply::of(QStringLiteral("end")));
        } else {
            host().answer(seekCall, FakeReply::error(QStringLiteral("io"), QStringLiteral("bad handle")));
        }
        QVERIFY(test::failsWith<NativeWriteFileError>(std::move(writing)));
        // The position stays unknown for the writes after it too.
        QVERIFY(test::failsWith<NativeWriteFileError>(file->write(QByteArray("later"))));
        QCOMPARE(host().count(QStringLiteral("nativeWriteFileData")), 0);
        QVERIFY_THROWS_EXCEPTION(std::exception, test::run(std::move(seeking)));
        if (how == QLatin1String("closed")) {
            return;
        }

        // A seek that the host answers, with none too, makes writing possible again.
        host().reply(QStringLiteral("nativeSetFilePointer"), FakeReply::null());
        QCOMPARE(test::run(file->seek()), std::optional<qint64>());
        test::run(file->write(QByteArray("appended")));
        QCOMPARE(hostlog::lines(host()).last(), QStringLiteral("nativeWriteFileData [9, bytes(appended)]"));
    }

    void closeCompletesWhateverTheHostAnswers_data() {
        QTest::addColumn<FakeReply>("answer");
        QTest::newRow("true") << FakeReply::of(true);
        QTest::newRow("false") << FakeReply::of(false);
        QTest::newRow("no answer") << FakeReply::null();
    }
    void closeCompletesWhateverTheHostAnswers() {
        QFETCH(FakeReply, answer);
        host().reply(QStringLiteral("nativeCloseWriteFile"), answer);
        auto file = openFile();
        test::run(file->close());
        QCOMPARE(host().count(QStringLiteral("nativeCloseWriteFile")), 1);
    }

    void aFailingHostCallFailsTheOperation() {
        host().reply(QStringLiteral("nativeWriteFileData"), FakeReply::error(QStringLiteral("io"), QStringLiteral("gone")));
        auto file = openFile();
        QVERIFY(test::failsWith<HostCallError>(file->write(QByteArray("x"))));
        host().reply(QStringLiteral("nativeCloseWriteFile"), FakeReply::notImplemented());
        QVERIFY(test::failsWith<HostMethodNotImplemented>(file->close()));
    }
};

QTEST_MAIN(NativeWriteFileTest)
#include "test_native_write_file.moc"

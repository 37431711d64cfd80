// The engine's failure values: every site's name, what the reporting point
// records, and the text form.
#include "app/transfer/api/transfer_error.h"

#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(std::function<TransferError()>)

class TestTransferError : public QObject {
    Q_OBJECT
private slots:
    void factoriesNameTheirSite_data() {
        using Make = std::function<TransferError()>;
        QTest::addColumn<Make>("make");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code"); // empty: no code
        const QString m = QStringLiteral("boom");
        QTest::newRow("heartBeat") << Make([m] { return TransferError::heartBeat(m); }) << "error-heartBeat" << m
                                   << QString();
        QTest::newRow("socketStream") << Make([m] { return TransferError::socketStream(m); })
                                      << "error-socketStream" << m << QString();
        QTest::newRow("discoveryStart") << Make([m] { return TransferError::discoveryStart(m); })
                                        << "error-discoveryStart" << m << QString();
        // The site word lacks the y of the factory's name.
        QTest::newRow("discoverySend, other failure")
            << Make([m] { return TransferError::discoverySend(m); }) << "error-discoverSend" << m << QString();
        QTest::newRow("discoverySend, OS error")
            << Make([m] { return TransferError::discoverySend(m, 101); }) << "error-discoverSend" << m << "101";
        QTest::newRow("sendMsgSocket") << Make([m] { return TransferError::sendMsgSocket(m); })
                                       << "error-sendMsgSocket" << m << QString();
        QTest::newRow("sendMsgState") << Make([m] { return TransferError::sendMsgState(m); })
                                      << "error-sendMsgState" << m << QString();
        QTest::newRow("uploadResponse") << Make([m] { return TransferError::uploadResponse(m); })
                                        << "error-uploadResponse" << m << QString();
        QTest::newRow("uploadStream") << Make([m] { return TransferError::uploadStream(m); })
                                      << "error-uploadStream" << m << QString();
        QTest::newRow("uploadWriteCache") << Make([] { return TransferError::uploadWriteCache(); })
                                          << "error-uploadWriteCache" << "writeToCacheFailure" << QString();
        QTest::newRow("receiveMoveFile") << Make([m] { return TransferError::receiveMoveFile(m); })
                                         << "error-receiveMoveFile" << m << QString();
        QTest::newRow("receiveCollection") << Make([] { return TransferError::receiveCollection(); })
                                           << "error-receiveCollection" << " transfer failure" << QString();
        QTest::newRow("download failure, general constructor")
            << Make([] { return TransferError(DownloadErrorName::resStatusCode, "error uri: http://x/", "404"); })
            << "error-downloadResStatusCode" << "error uri: http://x/" << "404";
    }
    void factoriesNameTheirSite() {
        QFETCH(std::function<TransferError()>, make);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QString, code);
        const TransferError error = make();
        QCOMPARE(error.name(), name);
        QCOMPARE(error.message(), message);

        TransferErrorStatistics::Record expected{{"name", name}, {"message", message}};
        if (!code.isEmpty()) {
            expected.insert("code", code);
        }
        QCOMPARE(TransferErrorStatistics::record(error), expected);
    }

    void textForm() {
        QCOMPARE(TransferError::heartBeat("x").toString(), QStringLiteral("TransferError: code = error-heartBeat message = x"));
    }

    void reportingReachesTheObserverAndNeverFails() {
        QStringList seen;
        auto previous = TransferErrorStatistics::setObserver(
            [&seen](const TransferError &e, const TransferErrorStatistics::Record &r) {
                seen << e.name() + "|" + r.value("code", "-");
                throw std::runtime_error("an observer that fails");
            });
        TransferErrorStatistics::event(TransferError::discoverySend("send failed", 13));
        TransferErrorStatistics::event(TransferError::uploadWriteCache());
        TransferErrorStatistics::setObserver(std::move(previous));
        QCOMPARE(seen, (QStringList{"error-discoverSend|13", "error-uploadWriteCache|-"}));
    }
};

QTEST_GUILESS_MAIN(TestTransferError)
#include "test_transfer_error.moc"

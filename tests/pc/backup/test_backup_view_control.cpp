// The backup page's shared state: one object, its starting values, and the
// text forms of its enumerations.
#include "app/pc/backup/backup_view_control.h"

#include <QSignalSpy>
#include <QtTest>

class TestBackupViewControl : public QObject {
    Q_OBJECT
private slots:
    void oneObjectWithItsStartingValues() {
        BackupViewControl &control = BackupViewControl::shared();
        QCOMPARE(&BackupViewControl::shared(), &control);
        QVERIFY(control.viewType() == BackupContainerViewType::home);
        QVERIFY(control.state() == BackupState::idle);
        QVERIFY(!control.connected());
        QVERIFY(control.categories().isEmpty());

        QSignalSpy changed(&control, &BackupViewControl::changed);
        control.setConnected(true);
        control.setState(BackupState::restore);
        control.setViewType(BackupContainerViewType::transferring);
        QCOMPARE(changed.count(), 3);
        QVERIFY(BackupViewControl::shared().connected());
        QVERIFY(BackupViewControl::shared().state() == BackupState::restore);
    }

    void textForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home") << toString(BackupContainerViewType::home) << "BackupContainerViewType.home";
        QTest::newRow("waiting") << toString(BackupContainerViewType::waiting) << "BackupContainerViewType.waiting";
        QTest::newRow("transferring") << toString(BackupContainerViewType::transferring)
                                      << "BackupContainerViewType.transferring";
        QTest::newRow("history") << toString(BackupContainerViewType::history) << "BackupContainerViewType.history";
        QTest::newRow("disconnect") << toString(BackupContainerViewType::disconnect) << "BackupContainerViewType.disconnect";
        QTest::newRow("idle") << toString(BackupState::idle) << "BackupState.idle";
        QTest::newRow("backup") << toString(BackupState::backup) << "BackupState.backup";
        QTest::newRow("restore") << toString(BackupState::restore) << "BackupState.restore";
    }
    void textForms() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

QTEST_MAIN(TestBackupViewControl)
#include "test_backup_view_control.moc"

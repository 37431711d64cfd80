#include "app/common/async.h"
#include "coro_test.h"

#include <QCoro/QCoroTimer>

#include <QtTest>

namespace {

QCoro::Task<int> awaitTwice(SharedFuture<int> f) {
    const int a = co_await f;
    const int b = co_await f;
    co_return a + b;
}

QCoro::Task<QString> failing(QString why) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error(why.toStdString());
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void promiseWakesEveryWaiterWithTheSameValue() {
        Promise<int> p;
        std::vector<int> seen;
        auto waiter = [](SharedFuture<int> f, std::vector<int> *out) -> QCoro::Task<> {
            out->push_back(co_await f);
        };
        for (int i = 0; i < 3; ++i) {
            waiter(p.future(), &seen);
        }
        QVERIFY(seen.empty());
        QVERIFY(p.setValue(7));
        QVERIFY(!p.setValue(8)); // a second completion is ignored
        // Waiters resume from the event loop, not inside setValue.
        QVERIFY(seen.empty());
        QTRY_COMPARE(seen.size(), size_t(3));
        QCOMPARE(seen, (std::vector<int>{7, 7, 7}));
        // Awaiting a completed future does not suspend.
        QCOMPARE(test::run(awaitTwice(p.future())), 14);
    }

    void promiseErrorReachesEveryWaiter() {
        Promise<void> p;
        auto f = p.future();
        p.setError(std::runtime_error("boom"));
        QVERIFY(f.hasFailed());
        auto waiter = [](SharedFuture<void> fut) -> QCoro::Task<> { co_await fut; };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(waiter(f)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(waiter(f)));
    }

    void droppedPromiseBreaksItsWaiters() {
        SharedFuture<int> f;
        {
            Promise<int> p;
            f = p.future();
        }
        QVERIFY(f.hasFailed());
        auto waiter = [](SharedFuture<int> fut) -> QCoro::Task<int> { co_return co_await fut; };
        QVERIFY_THROWS_EXCEPTION(BrokenPromise, test::run(waiter(f)));
    }

    void lazySharedRunsTheFactoryOnce() {
        int calls = 0;
        Promise<QString> gate;
        auto gateFuture = gate.future();
        LazyShared<QString> lazy([&calls, gateFuture]() -> QCoro::Task<QString> {
            ++calls;
            co_return co_await gateFuture;
        });
        QVERIFY(!lazy.isStarted());
        QCOMPARE(calls, 0);

        QStringList got;
        auto reader = [](LazyShared<QString> *l, QStringList *out) -> QCoro::Task<> {
            out->append(co_await l->get());
        };
        reader(&lazy, &got);
        reader(&lazy, &got);
        QCOMPARE(calls, 1);
        QVERIFY(got.isEmpty());
        gate.setValue(QStringLiteral("ready"));
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got, (QStringList{"ready", "ready"}));
        QCOMPARE(test::run(lazy.get()), QStringLiteral("ready"));
        QCOMPARE(calls, 1);
    }

    void lazySharedKeepsItsFailure() {
        int calls = 0;
        LazyShared<QString> lazy([&calls]() -> QCoro::Task<QString> {
            ++calls;
            return failing(QStringLiteral("no host"));
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(lazy.get()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(lazy.get()));
        QCOMPARE(calls, 1);
    }

    void detachPrintsAFailureInsteadOfLosingIt() {
        static QStringList warnings;
        warnings.clear();
        auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg) {
                warnings.append(msg);
            }
        });
        detach(failing(QStringLiteral("disk gone")), QStringLiteral("startup step"));
        QTRY_VERIFY(!warnings.isEmpty());
        qInstallMessageHandler(previous);
        QCOMPARE(warnings, QStringList{QStringLiteral("startup step failed: disk gone")});
    }

    void detachedSuccessPrintsNothing() {
        bool ran = false;
        auto work = [](bool *flag) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            *flag = true;
        };
        detach(work(&ran), QStringLiteral("quiet"));
        QTRY_VERIFY(ran);
    }

    void runReportsATimeout() {
        Promise<int> never;
        auto waiter = [](SharedFuture<int> fut) -> QCoro::Task<int> { co_return co_await fut; };
        QVERIFY_THROWS_EXCEPTION(test::Timeout,
                                 test::run(waiter(never.future()), std::chrono::milliseconds(30)));
        // Let the abandoned waiter finish so its frame is released.
        never.setValue(0);
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "test_async.moc"

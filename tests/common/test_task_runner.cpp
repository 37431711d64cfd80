#include "app/common/async.h"
#include "app/common/dao_queue.h"
#include "app/common/dao_wrapper_mixin.h"
#include "app/common/task_runner.h"
#include "coro_test.h"

#include <QtTest>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Tasks whose results the test completes by hand. Each task records when it
// starts and ends, so the test sees the order of starts, how many ran at
// once, and which results had completed when a later task started.
struct Board {
    std::vector<int> started;
    std::vector<int> ended; // success or failure, in completion order
    std::map<int, Promise<void>> gates;
    std::map<int, size_t> endedBeforeStart; // id -> ended.size() when it started
    int active = 0;
    int mostActive = 0;
};

QCoro::Task<> gated(std::shared_ptr<Board> board, int id, SharedFuture<void> gate) {
    board->endedBeforeStart[id] = board->ended.size();
    board->started.push_back(id);
    board->mostActive = std::max(board->mostActive, ++board->active);
    try {
        co_await gate;
    } catch (...) {
        --board->active;
        board->ended.push_back(id);
        throw;
    }
    --board->active;
    board->ended.push_back(id);
}

void addGated(TaskRunner &runner, const std::shared_ptr<Board> &board, int id) {
    SharedFuture<void> gate = board->gates[id].future();
    auto task = [board, id, gate] { return gated(board, id, gate); };
    runner.add(std::move(task));
}

void finish(const std::shared_ptr<Board> &board, int id, bool fail) {
    if (fail) {
        board->gates[id].setError(std::runtime_error("task failed"));
    } else {
        board->gates[id].setValue();
    }
}

// Completes every gate still open and waits for the lanes to end, so no
// suspended task outlives its test.
void drain(const std::shared_ptr<Board> &board, const TaskRunner &runner) {
    for (auto &[id, gate] : board->gates) {
        gate.setValue();
    }
    QTRY_COMPARE(runner.runningCount(), qint64(0));
}

std::vector<int> upTo(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(i);
    }
    return v;
}

// What became of a pending result, watched without blocking the test.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

QCoro::Task<> watchVoid(QCoro::Task<> task, std::shared_ptr<Outcome<bool>> out) {
    try {
        co_await task;
        out->value.emplace(true);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

QCoro::Task<int> valueAfter(SharedFuture<int> gate, std::shared_ptr<std::vector<int>> log, int id) {
    log->push_back(id);
    co_return co_await gate;
}

QCoro::Task<int> immediately(int v, std::shared_ptr<std::vector<int>> log) {
    log->push_back(v);
    co_return v;
}

} // namespace

class TestTaskRunner : public QObject {
    Q_OBJECT
private slots:
    // Tasks start in the order they were added, never more than the limit
    // at once, and each lane that completes a task takes the oldest waiting
    // one, whether the task succeeded or failed.
    void startsInOrderWithinTheLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("outcomes"); // per task: s = succeeds, f = fails
        QTest::addColumn<bool>("newestFirst"); // complete running tasks newest first

        QTest::newRow("one lane") << 1 << 4 << "ssss" << false;
        QTest::newRow("one lane, failures") << 1 << 4 << "fsfs" << false;
        QTest::newRow("two lanes, out of order") << 2 << 7 << "sfsssfs" << true;
        QTest::newRow("five lanes") << 5 << 12 << "ssssssssssss" << false;
        QTest::newRow("five lanes, all fail") << 5 << 9 << "fffffffff" << true;
        QTest::newRow("more lanes than tasks") << 8 << 3 << "sfs" << false;
    }
    void startsInOrderWithinTheLimit() {
        QFETCH(int, limit);
        QFETCH(int, count);
        QFETCH(QString, outcomes);
        QFETCH(bool, newestFirst);

        TaskRunner runner(limit);
        auto board = std::make_shared<Board>();
        for (int i = 0; i < count; ++i) {
            addGated(runner, board, i);
        }
        const int first = std::min(limit, count);
        // Free lanes start their tasks before add returns.
        QCOMPARE(board->started, upTo(first));
        QCOMPARE(runner.runningCount(), qint64(first));
        QCOMPARE(runner.queuedCount(), qsizetype(count - first));

        std::vector<bool> completed(count, false);
        for (int round = 0; round < count; ++round) {
            // Pick a running task: the oldest or the newest not yet completed.
            int pick = -1;
            for (int id : board->started) {
                if (!completed[id]) {
                    pick = id;
                    if (!newestFirst) {
                        break;
                    }
                }
            }
            QVERIFY(pick >= 0);
            completed[pick] = true;
            const size_t startedBefore = board->started.size();
            finish(board, pick, outcomes[pick] == QLatin1Char('f'));
            QTRY_COMPARE(board->ended.size(), size_t(round + 1));
            const size_t expectStarted = std::min<size_t>(count, startedBefore + 1);
            QTRY_COMPARE(board->started.size(), expectStarted);
            QVERIFY(board->active <= limit);
            QVERIFY(runner.runningCount() <= limit);
        }
        QCOMPARE(board->started, upTo(count));
        QCOMPARE(board->mostActive, first);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
        QCOMPARE(runner.queuedCount(), qsizetype(0));
    }

    void sixthOfSixWaitsForOneOfFive() {
        TaskRunner runner(5);
        auto board = std::make_shared<Board>();
        for (int i = 0; i < 6; ++i) {
            addGated(runner, board, i);
        }
        QCOMPARE(board->started, upTo(5));
        test::spin();
        QCOMPARE(board->started.size(), size_t(5)); // nothing frees a lane by itself
        finish(board, 3, false);
        QTRY_COMPARE(board->started.size(), size_t(6));
        QCOMPARE(board->started.back(), 5);
        QCOMPARE(board->endedBeforeStart[5], size_t(1)); // started after task 3 ended
        QCOMPARE(board->ended, std::vector<int>{3});
        QCOMPARE(runner.runningCount(), qint64(5));
        drain(board, runner);
    }

    void oneLaneWaitsForAFailedResult() {
        TaskRunner runner(1);
        auto board = std::make_shared<Board>();
        addGated(runner, board, 0);
        addGated(runner, board, 1);
        test::spin();
        QCOMPARE(board->started, std::vector<int>{0});
        finish(board, 0, true);
        QTRY_COMPARE(board->started.size(), size_t(2));
        QCOMPARE(board->endedBeforeStart[1], size_t(1));
        finish(board, 1, false);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
    }

    void fiveFailuresDoNotBlockTheSixth() {
        TaskRunner runner(5);
        auto board = std::make_shared<Board>();
        for (int i = 0; i < 6; ++i) {
            addGated(runner, board, i);
        }
        for (int i = 0; i < 5; ++i) {
            finish(board, i, true);
        }
        QTRY_COMPARE(board->started.size(), size_t(6));
        QTRY_COMPARE(runner.runningCount(), qint64(1));
        finish(board, 5, true);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
        QCOMPARE(runner.queuedCount(), qsizetype(0));
    }

    // Calling the task throws instead of returning a result: that too is a
    // finished task.
    void aTaskThatThrowsOnStartFreesItsLane() {
        TaskRunner runner(1);
        auto board = std::make_shared<Board>();
        int calls = 0;
        auto throwing = [&calls]() -> QCoro::Task<> {
            ++calls;
            throw std::runtime_error("cannot start");
        };
        runner.add(throwing);
        QCOMPARE(calls, 1);
        QCOMPARE(runner.runningCount(), qint64(0));
        addGated(runner, board, 0);
        runner.add(throwing);
        addGated(runner, board, 1);
        QCOMPARE(board->started, std::vector<int>{0});
        finish(board, 0, false);
        QTRY_COMPARE(board->started.size(), size_t(2));
        QCOMPARE(calls, 2); // the throwing task ran between the two
        finish(board, 1, false);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
    }

    void aDrainedRunnerStartsTheNextTaskAtOnce() {
        TaskRunner runner(2);
        auto board = std::make_shared<Board>();
        addGated(runner, board, 0);
        finish(board, 0, false);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
        addGated(runner, board, 1);
        QCOMPARE(board->started, (std::vector<int>{0, 1}));
        QCOMPARE(runner.runningCount(), qint64(1));
        finish(board, 1, false);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
    }

    // Results that are complete at once let one lane run the whole queue in
    // a loop, in order, without growing the stack.
    void tasksThatCompleteAtOnceRunInOrder() {
        TaskRunner runner(1);
        auto board = std::make_shared<Board>();
        addGated(runner, board, -1); // keeps the lane busy while we queue
        auto log = std::make_shared<std::vector<int>>();
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            auto task = [i, log] { return immediately(i, log); };
            runner.add(task);
        }
        QCOMPARE(runner.queuedCount(), qsizetype(n));
        finish(board, -1, false);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
        QCOMPARE(*log, upTo(n));
    }

    void aTaskMayQueueAnotherWhileStarting() {
        TaskRunner runner(1);
        auto log = std::make_shared<std::vector<int>>();
        auto inner = [log] { return immediately(2, log); };
        auto outer = [&runner, log, inner] {
            runner.add(inner); // the only lane is busy with us
            return immediately(1, log);
        };
        runner.add(outer);
        QCOMPARE(*log, (std::vector<int>{1, 2}));
        QCOMPARE(runner.runningCount(), qint64(0));
    }

    void moveOnlyTasksAreAccepted() {
        TaskRunner runner(1);
        auto log = std::make_shared<std::vector<int>>();
        auto owned = std::make_unique<int>(42);
        auto task = [owned = std::move(owned), log] { return immediately(*owned, log); };
        runner.add(std::move(task));
        QCOMPARE(*log, std::vector<int>{42});
    }

    // Queued work whose runner is gone is dropped and its caller told so;
    // the work already running finishes normally.
    void destroyingTheRunnerBreaksQueuedResults() {
        auto board = std::make_shared<Board>();
        auto queued = std::make_shared<Outcome<int>>();
        auto log = std::make_shared<std::vector<int>>();
        {
            TaskRunner runner(1);
            addGated(runner, board, 0);
            auto op = [log] { return immediately(7, log); };
            watch(DAOQueue::createCompleter(runner, op), queued);
        }
        QTRY_VERIFY(queued->done);
        QVERIFY(queued->error);
        QVERIFY_THROWS_EXCEPTION(BrokenPromise, std::rethrow_exception(queued->error));
        QVERIFY(log->empty());
        finish(board, 0, false);
        QTRY_COMPARE(board->ended, std::vector<int>{0});
    }

    void theLimitMustAllowOneTask() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TaskRunner(0));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TaskRunner(-1));
    }

    // ---- createCompleter ----

    void completerGivesTheOperationsValueAfterItCompletes() {
        TaskRunner runner(1);
        auto board = std::make_shared<Board>();
        addGated(runner, board, 0); // the only lane is busy
        auto log = std::make_shared<std::vector<int>>();
        Promise<int> gate;
        auto op = [f = gate.future(), log] { return valueAfter(f, log, 1); };
        auto out = std::make_shared<Outcome<int>>();
        watch(DAOQueue::createCompleter(runner, op), out);
        test::spin();
        QVERIFY(log->empty()); // not started while the lane is busy
        QVERIFY(!out->done);
        finish(board, 0, false);
        QTRY_COMPARE(log->size(), size_t(1));
        test::spin();
        QVERIFY(!out->done); // started, not yet complete
        gate.setValue(41);
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        QCOMPARE(*out->value, 41);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
    }

    void completerPassesTheFailureAndTheRunnerGoesOn_data() {
        QTest::addColumn<bool>("throwsOnStart");
        QTest::newRow("result fails") << false;
        QTest::newRow("start throws") << true;
    }
    void completerPassesTheFailureAndTheRunnerGoesOn() {
        QFETCH(bool, throwsOnStart);
        TaskRunner runner(1);
        auto failed = std::make_shared<Outcome<int>>();
        auto next = std::make_shared<Outcome<int>>();
        auto log = std::make_shared<std::vector<int>>();
        Promise<int> gate;
        if (throwsOnStart) {
            auto op = []() -> QCoro::Task<int> { throw std::runtime_error("row is locked"); };
            watch(DaoWrapperMixin::createCompleter(runner, op), failed);
        } else {
            auto op = [f = gate.future(), log] { return valueAfter(f, log, 1); };
            watch(DaoWrapperMixin::createCompleter(runner, op), failed);
        }
        auto op2 = [log] { return immediately(2, log); };
        watch(DaoWrapperMixin::createCompleter(runner, op2), next);
        gate.setError(std::runtime_error("row is locked"));
        QTRY_VERIFY(failed->done && next->done);
        QVERIFY(failed->error);
        QCOMPARE(errorText(failed->error), QStringLiteral("row is locked"));
        QVERIFY(!next->error);
        QCOMPARE(*next->value, 2);
        QTRY_COMPARE(runner.runningCount(), qint64(0));
    }

    void completerOfAVoidOperation() {
        TaskRunner runner(5);
        auto board = std::make_shared<Board>();
        SharedFuture<void> gate = board->gates[0].future();
        auto op = [board, gate] { return gated(board, 0, gate); };
        auto out = std::make_shared<Outcome<bool>>();
        watchVoid(DAOQueue::createCompleter(runner, op), out);
        QCOMPARE(board->started, std::vector<int>{0});
        test::spin();
        QVERIFY(!out->done);
        finish(board, 0, false);
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
    }

    // Seven operations on five lanes: they start in call order, the last
    // two only as earlier ones complete, and every caller gets its own value.
    void completersStartInCallOrder() {
        TaskRunner runner(5);
        auto log = std::make_shared<std::vector<int>>();
        std::vector<Promise<int>> gates(7);
        std::vector<std::shared_ptr<Outcome<int>>> outs;
        for (int i = 0; i < 7; ++i) {
            auto op = [f = gates[i].future(), log, i] { return valueAfter(f, log, i); };
            outs.push_back(std::make_shared<Outcome<int>>());
            watch(DAOQueue::createCompleter(runner, op), outs.back());
        }
        QCOMPARE(*log, upTo(5));
        gates[4].setValue(104);
        QTRY_COMPARE(log->size(), size_t(6));
        gates[0].setValue(100);
        QTRY_COMPARE(log->size(), size_t(7));
        QCOMPARE(*log, upTo(7));
        for (int i : {1, 2, 3, 5, 6}) {
            gates[i].setValue(100 + i);
        }
        for (int i = 0; i < 7; ++i) {
            QTRY_VERIFY(outs[i]->done);
            QCOMPARE(*outs[i]->value, 100 + i);
        }
        QTRY_COMPARE(runner.runningCount(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestTaskRunner)
#include "test_task_runner.moc"

// The dialog routes of a window, the home page key, and the alerts' actions.
#include "app/pc/alert/alerts.h"
#include "app/pc/alert/clear_controller.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QtTest>

namespace {
std::unique_ptr<PcShowDialog> dialog(const QString &name) {
    auto child = std::make_unique<QObject>();
    child->setObjectName(name);
    return std::make_unique<PcShowDialog>(std::move(child), QUrl(QStringLiteral("qrc:/x.qml")));
}
} // namespace

class TestAlerts : public QObject {
    Q_OBJECT
private slots:
    void routesCloseFromTheTopOrThemselves() {
        RootNavigator navigator;
        QSignalSpy changed(&navigator, &RootNavigator::routesChanged);
        navigator.pop(); // nothing open: nothing happens
        QCOMPARE(changed.count(), 0);
        PcShowDialog *first = navigator.push(dialog("first"));
        PcShowDialog *second = navigator.push(dialog("second"));
        QCOMPARE(navigator.count(), 2);
        QCOMPARE(navigator.top(), second);
        QCOMPARE(navigator.routes(), (QList<QObject *>{first, second}));
        QPointer<PcShowDialog> gone(first);
        QObject *const firstRoute = first; // its address, kept for after it is gone
        navigator.popRoute(first); // the lower one closes itself
        QCOMPARE(navigator.routes(), QList<QObject *>{second});
        QVERIFY(gone); // deleted later, not under the tap that closed it
        QTRY_VERIFY(!gone);
        navigator.popRoute(firstRoute); // no longer open: nothing
        navigator.popRoute(nullptr);
        QCOMPARE(navigator.count(), 1);
        navigator.pop();
        QCOMPARE(navigator.count(), 0);
        QCOMPARE(changed.count(), 4);
    }

    void theKeyForgetsAGoneElement() {
        GlobalKey key;
        RootNavigator navigator;
        QVERIFY(!key.navigator());
        {
            QObject element;
            key.attach(&element, &navigator);
            QCOMPARE(key.navigator(), &navigator);
            QObject other;
            key.detach(&other); // another element: the key keeps its own
            QCOMPARE(key.currentElement(), &element);
        }
        QVERIFY(!key.currentElement());
        QVERIFY(!key.navigator());
    }

    void switchTabAlertActions() {
        QStringList ran;
        SwitchTabAlert alert("question", "Continue backup", [&] { ran << "leave"; }, [&] { ran << "stay"; });
        QCOMPARE(alert.title(), QStringLiteral("Prompt"));
        QCOMPARE(alert.leaveTitle(), QStringLiteral("Cancel"));
        alert.stay();
        alert.close();
        alert.leave();
        QCOMPARE(ran, (QStringList{"stay", "stay", "leave"}));

        SwitchTabAlert withoutStay("question", "Continue", [&] { ran << "leave"; });
        ran.clear();
        withoutStay.close(); // no stay action: the close icon does nothing
        withoutStay.stay();
        QCOMPARE(ran, QStringList{});
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SwitchTabAlert("q", "s", {}));
    }

    void anActionMayCloseItsOwnDialog() {
        RootNavigator navigator;
        QStringList ran;
        auto alert = std::make_unique<SwitchTabAlert>("q", "s", [&] {
            navigator.pop();
            ran << "left";
        });
        SwitchTabAlert *shown = alert.get();
        navigator.push(std::make_unique<PcShowDialog>(std::move(alert), SwitchTabAlert::view));
        shown->leave();
        QCOMPARE(ran, QStringList{"left"});
        QCOMPARE(navigator.count(), 0);
        test::spin();
    }

    void clearAlertAndTheClearWindow() {
        QStringList ran;
        ClearAlert alert([&] { ran << "confirm"; }, [&] { ran << "close"; });
        QCOMPARE(alert.message(), QStringLiteral("Are you sure you want to clear all records ?"));
        QCOMPARE(alert.confirmTitle(), QStringLiteral("OK"));
        alert.confirm();
        alert.close();
        QCOMPARE(ran, (QStringList{"confirm", "close"}));
        ClearAlert bare;
        bare.confirm();
        bare.close();

        FakeHostInstance instance;
        instance.host.setUnscripted(FakeReply::null());
        ClearController controller;
        QSignalSpy rebuilt(&controller, &ClearController::rebuilt);
        controller.update();
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(controller.generation(), 1);
        test::spin();
        QCOMPARE(instance.host.callsTo("setMinTrackSize").value(0).arguments(), (QCborArray{427, 180}));
    }
};

QTEST_MAIN(TestAlerts)
#include "test_alerts.moc"

#include "app/pc/settings/settings_controller.h"

#include "app/common/async.h"
#include "app/pc/screen_settings.h"
#include "app/utility/application.h"
#include "app/utility/shell.h"

#include <QCborArray>
#include <QDebug>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

const QString SettingsController::onSaveName = QStringLiteral("Settings.onSave");
const QString SettingsController::statisticsName = QStringLiteral("Setting.statistics");
const QString SettingsController::onMessageName = QStringLiteral("Settings.onMessage");
const QString SettingsController::saveClick = QStringLiteral("/setting/content/save");
const QString SettingsController::termsPath = QStringLiteral("/guide/ios/t/tos.html");
const QString SettingsController::privacyPath = QStringLiteral("/guide/ios/t/privacy.html");
const QString SettingsController::websitePath = QStringLiteral("/");

namespace {

void relayStatistics(int kind, const QString &path) {
    Shell::invokeCallback(SettingsController::statisticsName, QCborArray{kind, path});
}

// The view may still read a replaced content while it is taken down.
void dropLater(SettingContentState *content) {
    if (content) content->deleteLater();
}

} // namespace

// --- title bar -------------------------------------------------------------------

QList<PlatformWindowsHitTestItem> PcSetBarState::hitTestAreas() {
    using Code = PlatformWindowsHitTestCode;
    return {
        PlatformWindowsHitTestItem::inBar(Code::HTCLIENT, -52, 40, height),     // close
        PlatformWindowsHitTestItem::inBar(Code::HTCAPTION, 0, 65536, height),   // the rest of the bar drags the window
    };
}

PcSetBarState::PcSetBarState(std::function<void()> onClose, QObject *parent)
    : QObject(parent), _onClose(std::move(onClose)) {}

QVariantList PcSetBarState::areasForView() const {
    QVariantList areas;
    for (const PlatformWindowsHitTestItem &item : hitTestAreas()) {
        areas.append(QVariantMap{{QStringLiteral("x"), item.x},
                                 {QStringLiteral("y"), item.y},
                                 {QStringLiteral("width"), item.width},
                                 {QStringLiteral("height"), item.height}});
    }
    return areas;
}

void PcSetBarState::initState() {
    if (_started) {
        return;
    }
    _started = true;
    Shell::setHitTestArea(hitTestAreas());
}

void PcSetBarState::tapClose() {
    relayStatistics(2, QString());
    Shell::syscommand(SettingsController::kCloseCommand);
    if (_onClose) _onClose();
}

// --- side tabs -------------------------------------------------------------------

PcSetSideState::PcSetSideState(std::function<void(int)> switchPage, QObject *parent)
    : QObject(parent), _switchPage(std::move(switchPage)) {}

void PcSetSideState::select(int tab, int page) {
    if (_selected != tab) {
        _selected = tab;
        emit selectedChanged();
    }
    if (_switchPage) _switchPage(page);
}

void PcSetSideState::tapFunction() {
    select(function, 0);
}

void PcSetSideState::tapAbout() {
    select(about, 1);
}

// --- the window --------------------------------------------------------------------

SettingsController::SettingsController(QObject *parent)
    : QObject(parent), _barState([] {}), _sideState([this](int page) { switchPage(page); }),
      _content(nullptr, &dropLater) {
    Shell::setMinTrackSize(kMinWidth, kMinHeight);
    makeContent();
    detach(loadVersionName(QPointer<SettingsController>(this)), QStringLiteral("SettingsController verName"));
}

QCoro::Task<> SettingsController::loadVersionName(QPointer<SettingsController> self) {
    QString name = co_await Application::verName();
    if (self && self->_versionName != name) {
        self->_versionName = name;
        emit self->versionNameChanged();
    }
}

SettingsController::~SettingsController() = default;

void SettingsController::makeContent() {
    QPointer<SettingsController> self(this);
    SettingContentState::Actions actions;
    actions.statistics = [](int kind, const QString &path) { relayStatistics(kind, path); };
    actions.saved = [self](const QString &name, const QString &passphrase) {
        if (!self) return;
        self->onSave(name, passphrase);
        relayStatistics(2, QString());
        Shell::syscommand(kCloseCommand);
    };
    _content.reset(new SettingContentState(std::move(actions)));
    emit contentChanged();
}

void SettingsController::switchPage(int index) {
    const int before = _pageIndex;
    _pageIndex = index;
    if (index == 0 && before != 0) {
        makeContent();
    } else if (index != 0 && _content) {
        _content.reset();
        emit contentChanged();
    }
    ++_generation;
    emit pageChanged();
}

void SettingsController::onSave(const QString &name, const QString &passphrase) {
    Shell::invokeCallback(onSaveName, QCborArray{name, passphrase});
    relayStatistics(0, saveClick);
}

void SettingsController::onMessage(const QString &text) {
    qInfo().noquote() << "SettingsController onMessage:" << text;
}

QString SettingsController::webPage(const QString &path) {
    return QStringLiteral("https://") + ScreenSettings::current().webHost + path;
}

void SettingsController::openWebPage(const QString &path) {
    detach(Shell::execute(webPage(path)), QStringLiteral("SettingsController open ") + path);
}

void SettingsController::attachPage(QObject *page) {
    auto *item = qobject_cast<QQuickItem *>(page);
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window || _window) {
        return;
    }
    _window = window;
    // After the first frame. The signal may come from the render thread.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
        disconnect(*once);
        onReady();
    }, Qt::QueuedConnection);
}

void SettingsController::onReady() {
    if (_ready) {
        return;
    }
    _ready = true;
    QPointer<SettingsController> self(this);
    Shell::registerCallback(onMessageName, [self](QCborArray arguments) -> QCoro::Task<QCborValue> {
        if (self) {
            const QCborValue first = arguments.isEmpty() ? QCborValue() : arguments.at(0);
            self->onMessage(first.isString() ? first.toString() : first.toDiagnosticNotation());
        }
        co_return QCborValue(nullptr);
    });
    relayStatistics(1, QString());
}

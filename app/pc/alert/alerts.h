// The shared confirmation dialogs, as state their views bind to:
//   SwitchTabAlert  leave confirmation: message, stay button, "Cancel"
//                   (app/pc/alert/SwitchTabAlert.qml)
//   ClearAlert      "clear all records" confirmation (ClearAlert.qml)
// Both are drawn under an AlertBar whose title reads "Prompt" whatever the
// caller's title. The actions are the caller's; an unset action does nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace AlertTexts {
inline const QString prompt = QStringLiteral("Prompt");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString ok = QStringLiteral("OK");
inline const QString clearAll = QStringLiteral("Are you sure you want to clear all records ?");
} // namespace AlertTexts

class SwitchTabAlert : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString stayTitle READ stayTitle CONSTANT)
    Q_PROPERTY(QString leaveTitle READ leaveTitle CONSTANT)
public:
    using Action = std::function<void()>;

    static const QUrl view; // qrc:/app/pc/alert/SwitchTabAlert.qml

    /// `onLeave` is required; `onStay` (the stay button and the close icon)
    /// may be empty.
    SwitchTabAlert(QString message, QString stayTitle, Action onLeave, Action onStay = {});

    QString title() const { return AlertTexts::prompt; }
    QString message() const { return _message; }
    QString stayTitle() const { return _stayTitle; }
    QString leaveTitle() const { return AlertTexts::cancel; }

    /// "Cancel": gives up the running job.
    Q_INVOKABLE void leave();
    /// The stay button.
    Q_INVOKABLE void stay();
    /// The close icon of the alert's bar: the stay action when there is one.
    Q_INVOKABLE void close();

private:
    QString _message;
    QString _stayTitle;
    Action _onLeave;
    Action _onStay;
};

class ClearAlert : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
public:
    using Action = std::function<void()>;

    static const QUrl view; // qrc:/app/pc/alert/ClearAlert.qml

    explicit ClearAlert(Action onConfirm = {}, Action onClose = {});

    QString title() const { return AlertTexts::prompt; }
    QString message() const { return AlertTexts::clearAll; }
    QString confirmTitle() const { return AlertTexts::ok; }

    /// "OK".
    Q_INVOKABLE void confirm();
    /// The close icon.
    Q_INVOKABLE void close();

private:
    Action _onConfirm;
    Action _onClose;
};

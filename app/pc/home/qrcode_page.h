// The QR pairing page (page 1 of the main window) as state its views bind
// to (app/pc/home/QrcodePage.qml, QRWidget.qml, QrAnimationWidget.qml).
//
// The page is made from the controller's pairing fields each time its group
// "qrcodeId" is rebuilt, and keeps what it was made with until the next
// rebuild: the payload, whether no payload could be built, IP mode and the
// network's name. The card in its middle shows the payload's QR code or,
// while there is none, the placeholder with its loading or Reload look.
//
// The payload carries the hotspot's passphrase: it is no property, is never
// printed, and reaches the image only through an opaque image address.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

/// The 216 x 216 placeholder shown while there is no payload.
class QrAnimationWidget : public QObject {
    Q_OBJECT
    Q_PROPERTY(int size READ size CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
    Q_PROPERTY(QString reloadText READ reloadText CONSTANT)
public:
    static constexpr int defaultSize = 216;

    /// `isLoading`: the loading look (the animation) when true, the Reload
    /// look when false.
    QrAnimationWidget(bool isLoading, std::function<void()> onReload, QObject *parent = nullptr);

    int size() const { return defaultSize; }
    bool isLoading() const { return _isLoading; }
    QString loadingText() const;
    QString reloadText() const;

    /// A tap on the square: in the Reload look it turns to the loading look
    /// at once and then runs the Reload action; in the loading look nothing.
    Q_INVOKABLE void tap();

signals:
    void isLoadingChanged();

private:
    bool _isLoading;
    std::function<void()> _onReload;
};

/// The card, 280 x 292: the 216-pixel QR code of the payload, or the
/// placeholder while the payload is empty; the caption under it.
class QRWidget : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsCode READ showsCode CONSTANT)
    Q_PROPERTY(bool noNetwork READ noNetwork CONSTANT)
    Q_PROPERTY(QString codeSource READ codeSource CONSTANT)
    Q_PROPERTY(QObject *placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
public:
    static constexpr int width = 280;
    static constexpr int height = 292;
    static constexpr int codeSize = 216;

    QRWidget(QString data, bool noNetwork, std::function<void()> onReload, QObject *parent = nullptr);
    ~QRWidget() override;

    /// The payload (never printed).
    QString data() const { return _data; }
    bool noNetwork() const { return _noNetwork; }
    bool showsCode() const { return !_data.isEmpty(); }
    /// The code's image address ("" while there is no payload).
    QString codeSource() const { return _codeSource; }
    /// The placeholder, while there is no payload (else null).
    QrAnimationWidget *placeholderWidget() const { return _placeholder.get(); }
    QObject *placeholder() const { return _placeholder.get(); }
    QString caption() const;

private:
    QString _data;
    bool _noNetwork;
    QString _codeSource;
    std::unique_ptr<QrAnimationWidget> _placeholder;
};

class QrcodePageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString banner READ banner CONSTANT)
    Q_PROPERTY(QObject *card READ card CONSTANT)
    Q_PROPERTY(QString instructions READ instructions CONSTANT)
    Q_PROPERTY(QString notInstalledText READ notInstalledText CONSTANT)
    Q_PROPERTY(QString historyText READ historyText CONSTANT)
    Q_PROPERTY(bool ipMode READ ipMode CONSTANT)
    Q_PROPERTY(QString ssid READ ssid CONSTANT)
    Q_PROPERTY(bool showsSameNetworkLine READ showsSameNetworkLine CONSTANT)
    Q_PROPERTY(QString sameNetworkText READ sameNetworkText CONSTANT)
    Q_PROPERTY(bool showsNetworkRow READ showsNetworkRow CONSTANT)
    Q_PROPERTY(QString networkText READ networkText CONSTANT)
public:
    /// What the page's controls call.
    struct Actions {
        std::function<void()> reload;       // the card's Reload
        std::function<void()> notInstalled; // "Not installed?"
        std::function<void()> history;      // "Transfer history"
    };

    /// The page made from the pairing fields as they are now.
    QrcodePageState(QString wifiUri, bool noNetwork, bool ipMode, QString ssid, Actions actions,
                    QObject *parent = nullptr);
    ~QrcodePageState() override;

    static const QString bannerText;        // "It requires Pellandor client version 2.0 or later to connect to mobile"
    static const QString instructionsText;  // "Open the Pellandor APP > Share to pc, Then scan the code to connect"
    static const QString notInstalledLink;  // "Not installed?"
    static const QString historyButton;     // "Transfer history"
    static const QString sameNetworkLine;   // "Please let your mobile Phone and PC scan the code under the same network"
    static const QString networkPrefix;     // "Network: "
    static const QString cardCaption;       // "scan the code to connect"
    static const QString loadingLabel;      // "Loading"
    static const QString reloadLabel;       // "Reload"

    QString banner() const { return bannerText; }
    QRWidget *qrWidget() const { return _card.get(); }
    QObject *card() const { return _card.get(); }
    QString instructions() const { return instructionsText; }
    QString notInstalledText() const { return notInstalledLink; }
    QString historyText() const { return historyButton; }
    bool ipMode() const { return _ipMode; }
    QString ssid() const { return _ssid; }
    /// In IP mode: phone and PC must be on the same network.
    bool showsSameNetworkLine() const { return _ipMode; }
    QString sameNetworkText() const { return sameNetworkLine; }
    /// In IP mode with a network name: "Network: " and the name.
    bool showsNetworkRow() const { return _ipMode && !_ssid.isEmpty(); }
    QString networkText() const { return networkPrefix + _ssid; }

    Q_INVOKABLE void notInstalledTapped();
    Q_INVOKABLE void historyTapped();

private:
    bool _ipMode;
    QString _ssid;
    Actions _actions;
    std::unique_ptr<QRWidget> _card;
};

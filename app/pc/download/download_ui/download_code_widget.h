// The app-download card: the QR code of an address (the product web site's
// root page) and the caption "Scan the code to download Pellandor APP"
// (DownloadCodeWidget.qml). The main window's app button, the QR page's
// "Not installed?" and the backup home show it centred in a dialog frame.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class RootNavigator;

class DownloadCodeWidget : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString data READ data CONSTANT)
    Q_PROPERTY(QString codeSource READ codeSource CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(int codeSize READ codeSize CONSTANT)
public:
    static const QUrl view;          // qrc:/app/pc/download/download_ui/DownloadCodeWidget.qml
    static const QString captionText; // "Scan the code to download Pellandor APP"
    static constexpr int defaultCodeSize = 200;

    explicit DownloadCodeWidget(QString data, QObject *parent = nullptr);
    ~DownloadCodeWidget() override;

    QString data() const { return _data; }
    QString codeSource() const { return _codeSource; }
    QString caption() const { return captionText; }
    int codeSize() const { return defaultCodeSize; }

    /// Opens the app-download dialog (a dialog frame with the card of the
    /// product's web site) on the navigator; nothing without one.
    static void showDialog(RootNavigator *navigator);

private:
    QString _data;
    QString _codeSource;
};

// The main window's side bar, 70 wide: the Transfer, Video Downloader and
// Backup tabs from the top, free space, and the app button at the foot.
import QtQuick

Rectangle {
    id: bar
    objectName: "selectSideBar"
    property int selectedIndex: 0
    signal transferTapped()
    signal videoDownloaderTapped()
    signal backupTapped()
    signal downloadAppTapped(QtObject context)
    width: 70
    clip: true
    color: screenTheme.sideBar

    Column {
        anchors.top: parent.top
        anchors.topMargin: 8
        SelectButton {
            objectName: "transferTab"
            height: 72
            title: "Transfer"
            icon: "icon_left_scan"
            hoverIcon: "left_scan_hover"
            selected: bar.selectedIndex === 0
            onTapped: bar.transferTapped()
        }
        SelectButton {
            objectName: "videoDownloaderTab"
            height: 85
            title: "Video Downloader"
            icon: "icon_left_download"
            hoverIcon: "left_download_hover"
            selected: bar.selectedIndex === 3
            onTapped: bar.videoDownloaderTapped()
        }
        SelectButton {
            objectName: "backupTab"
            height: 64
            title: "Backup"
            icon: "icon_backup_download"
            hoverIcon: "left_backup_hover"
            selected: bar.selectedIndex === 4
            onTapped: bar.backupTapped()
        }
    }

    DownloadButton {
        objectName: "downloadAppButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        onTapped: (context) => bar.downloadAppTapped(context)
    }

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: screenTheme.line
    }
}

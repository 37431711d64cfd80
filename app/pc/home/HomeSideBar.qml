// The side-bar area of the main window, 70 wide: the Transfer, Video
// Downloader and Backup tabs; the selected one is highlighted.
import QtQuick

Rectangle {
    id: bar
    objectName: "homeSideBarView"
    property int selectedIndex: 0
    signal transferTapped()
    signal videoDownloaderTapped()
    signal backupTapped()
    color: screenTheme.sideBar

    component Tab: Rectangle {
        id: tab
        property string title: ""
        property bool selected: false
        signal tapped()
        width: 70
        color: selected ? screenTheme.selected : (area.containsMouse ? Qt.darker(screenTheme.sideBar, 1.03) : "transparent")

        Rectangle {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: parent.height - 24
            radius: 1.5
            color: screenTheme.accent
            visible: tab.selected
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 8
            text: tab.title
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: tab.selected ? screenTheme.accent : screenTheme.secondaryText
            font.pixelSize: 11
            font.bold: tab.selected
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: tab.tapped()
        }
    }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 8
        Tab {
            objectName: "transferTab"
            height: 72
            title: "Transfer"
            selected: bar.selectedIndex === 0
            onTapped: bar.transferTapped()
        }
        Tab {
            objectName: "videoDownloaderTab"
            height: 85
            title: "Video Downloader"
            selected: bar.selectedIndex === 3
            onTapped: bar.videoDownloaderTapped()
        }
        Tab {
            objectName: "backupTab"
            height: 64
            title: "Backup"
            selected: bar.selectedIndex === 4
            onTapped: bar.backupTapped()
        }
    }

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: screenTheme.line
    }
}

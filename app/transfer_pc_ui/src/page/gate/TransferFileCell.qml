// One file or shared folder: its picture, name and size, and below them by
// state the progress line with cancel ("transfering") or the open bar
// ("finished"): OPEN and OPEN FOLDER, only OPEN FOLDER for a folder.
import QtQuick
import QtQuick.Controls

TransferBaseCell {
    id: cell
    objectName: "transferFileCell"
    property string name
    property string sizeText
    property string state
    property real progress: 0
    property bool isFolder: false
    property string picture
    signal open()
    signal openDir()
    signal cancel()
    signal openBarShown()

    readonly property int bottomHeight: state === "finished" || state === "transfering" ? 36 : 0
    failed: state === "cancelled" || state === "failure"
    contentWidth: 372
    // With the bubble's padding the cell is 92 plus the bottom high.
    contentHeight: 68 + bottomHeight

    onStateChanged: if (state === "finished" && !isFolder) cell.openBarShown()
    Component.onCompleted: if (state === "finished" && !isFolder) cell.openBarShown()

    Item {
        width: 372
        height: 64

        Image {
            objectName: "fileCellPicture"
            width: 64
            height: 64
            source: cell.picture
            sourceSize: Qt.size(64, 64)
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: cell.open() }
        }
        Column {
            x: 76
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "fileCellName"
                width: 250
                text: cell.name
                color: cell.theme.text
                font.pixelSize: cell.theme.bodySize
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "fileCellSize"
                text: cell.sizeText
                color: cell.theme.secondaryText
                font.pixelSize: cell.theme.smallSize
            }
        }
    }

    // transfering: the progress line and the cancel button.
    Item {
        objectName: "fileCellProgressBar"
        visible: cell.state === "transfering"
        y: 64 + 6
        width: 372
        height: 24
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 290
            height: 2
            radius: 1
            color: cell.theme.track
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, cell.progress))
                height: 2
                radius: 1
                color: cell.theme.accent
            }
        }
        Image {
            objectName: "fileCellCancel"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            source: cell.theme.svg("transfer_cancel")
            sourceSize: Qt.size(24, 24)
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: cell.cancel() }
        }
    }

    // finished: the open bar.
    Item {
        objectName: "fileCellOpenBar"
        visible: cell.state === "finished"
        y: 64 + 1
        width: 372
        height: 35
        Rectangle { y: 4; width: parent.width; height: 1; color: cell.theme.line }
        Row {
            y: 5
            width: parent.width
            height: 30
            TransferTextButton {
                objectName: "fileCellOpen"
                visible: !cell.isFolder
                theme: cell.theme
                width: parent.width / 2 - 0.5
                height: parent.height
                text: "OPEN"
                onClicked: cell.open()
            }
            Rectangle {
                visible: !cell.isFolder
                width: 1
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                color: cell.theme.line
            }
            TransferTextButton {
                objectName: "fileCellOpenFolder"
                theme: cell.theme
                width: cell.isFolder ? parent.width : parent.width / 2 - 0.5
                height: parent.height
                text: "OPEN FOLDER"
                onClicked: cell.openDir()
            }
        }
    }
}

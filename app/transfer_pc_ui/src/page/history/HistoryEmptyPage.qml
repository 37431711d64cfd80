// The history when nothing has been sent or received: a picture and "No file".
import QtQuick

Item {
    id: empty
    objectName: "historyEmptyPage"
    property var theme

    Column {
        anchors.centerIn: parent
        spacing: 14
        Image {
            objectName: "historyEmptyPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 81
            height: 70
            sourceSize: Qt.size(81, 70)
            source: empty.theme.svg("icon_no_file")
        }
        Text {
            objectName: "historyEmptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No file"
            color: empty.theme.secondaryText
            font.pixelSize: empty.theme.smallSize
        }
    }
}

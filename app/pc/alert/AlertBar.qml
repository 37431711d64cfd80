// The top of every alert: "Prompt" at the left (the caller's title is not
// shown), the close icon at the right, a thin line under it.
import QtQuick

Item {
    id: bar
    objectName: "alertBar"
    property string title: ""
    signal close()
    height: 44

    Text {
        objectName: "alertBarTitle"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: "Prompt"
        color: screenTheme.text
        font.pixelSize: 16
        font.bold: true
    }

    Image {
        objectName: "alertClose"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        sourceSize: Qt.size(60, 60)
        source: screenTheme.picture("qrc:/app/assets/svg/icon_head_close.svg")
        opacity: closeArea.containsMouse ? 1 : 0.8

        MouseArea {
            id: closeArea
            objectName: "alertCloseArea"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: bar.close()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: screenTheme.line
    }
}

// The title-bar area of the main window, 50 high: the product's name, the
// linked phone's name with its link dot, a line at the foot.
import QtQuick

Rectangle {
    id: bar
    objectName: "homeTopBarView"
    property string peerName: ""
    property bool connected: false
    color: screenTheme.bar

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: "Pellandor"
        color: screenTheme.accent
        font.pixelSize: 20
        font.bold: true
    }

    Row {
        anchors.centerIn: parent
        spacing: 8
        visible: bar.peerName !== ""
        Text {
            text: bar.peerName
            color: screenTheme.text
            font.pixelSize: 14
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: bar.connected ? "#22b14c" : "#e5484d"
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

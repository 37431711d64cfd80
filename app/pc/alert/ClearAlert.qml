// The clear confirmation: a 427 x 164 box with the alert bar, the question at
// the top-left and "OK" at the bottom-right.
import QtQuick

Rectangle {
    id: box
    objectName: "clearAlert"
    property QtObject alert: null // ClearAlert
    width: 427
    height: 164
    radius: 6
    color: screenTheme.dialog
    border.width: 1
    border.color: screenTheme.line

    MouseArea { anchors.fill: parent }

    AlertBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: box.alert ? box.alert.title : ""
        onClose: if (box.alert) box.alert.close()
    }

    Text {
        objectName: "alertMessage"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.margins: 20
        anchors.topMargin: 16
        text: box.alert ? box.alert.message : ""
        color: screenTheme.text
        font.pixelSize: 14
        wrapMode: Text.WordWrap
    }

    AlertButton {
        objectName: "alertConfirm"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        primary: true
        text: box.alert ? box.alert.confirmTitle : ""
        onTapped: if (box.alert) box.alert.confirm()
    }
}

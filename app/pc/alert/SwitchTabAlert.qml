// The leave confirmation: a 427 x 164 box with the alert bar, the question at
// the top-left, and at the bottom-right the stay button and then "Cancel".
import QtQuick

Rectangle {
    id: box
    objectName: "switchTabAlert"
    property QtObject alert: null // SwitchTabAlert
    width: 427
    height: 164
    radius: 6
    color: screenTheme.dialog
    border.width: 1
    border.color: screenTheme.line

    // Taps on the box are the box's, not the frame's.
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

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 12

        AlertButton {
            objectName: "alertStay"
            text: box.alert ? box.alert.stayTitle : ""
            onTapped: if (box.alert) box.alert.stay()
        }
        AlertButton {
            objectName: "alertLeave"
            primary: true
            text: box.alert ? box.alert.leaveTitle : ""
            onTapped: if (box.alert) box.alert.leave()
        }
    }
}

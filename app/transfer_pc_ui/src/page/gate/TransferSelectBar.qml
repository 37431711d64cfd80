// The bottom bar of the transfer page: the drag hint and SELECT while the
// link is up; the red disconnected notice and RECONNECT once it dropped.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: bar
    property var theme
    property bool connected: true
    property bool hideDragFileText: false
    signal tapped()

    height: 64
    color: connected ? theme.bar : theme.warningBar

    Rectangle { width: parent.width; height: 1; color: bar.connected ? bar.theme.line : bar.theme.warningLine }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        visible: !bar.connected || !bar.hideDragFileText

        Image {
            objectName: "selectBarPicture"
            anchors.verticalCenter: parent.verticalCenter
            source: bar.theme.svg(bar.connected ? "transfer_drag" : "transfer_disconnect")
            sourceSize: bar.connected ? Qt.size(18, 18) : Qt.size(34, 34)
            width: sourceSize.width
            height: sourceSize.height
        }
        Text {
            objectName: "selectBarText"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.connected ? "Drag files here to send" : "You have disconnected from your mobile phone"
            color: bar.connected ? bar.theme.secondaryText : bar.theme.warning
            font.pixelSize: bar.theme.bodySize
        }
    }

    Rectangle {
        id: button
        objectName: "selectBarButton"
        property bool pressed: mouse.pressed
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(120, label.implicitWidth + 40)
        height: 36
        radius: 18
        color: bar.connected ? (pressed ? bar.theme.buttonPressed : bar.theme.button) : "transparent"
        border.width: bar.connected ? 0 : 1.5
        border.color: bar.theme.warning

        Text {
            id: label
            objectName: "selectBarButtonText"
            anchors.centerIn: parent
            text: bar.connected ? "SELECT" : "RECONNECT"
            color: bar.connected ? "#ffffff" : bar.theme.warning
            font.pixelSize: bar.theme.bodySize
            font.bold: true
            font.letterSpacing: 0.5
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.tapped()
        }
    }
}

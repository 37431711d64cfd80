// The settings window's title bar, 34 high: the title "Set" at the left and
// the close icon at the right end, drawn where the host's client area for it
// lies; the rest of the bar drags the frameless window.
import QtQuick

Rectangle {
    id: bar
    property QtObject barState: null // PcSetBarState
    height: 34
    color: screenTheme.bar

    readonly property var closeArea: barState ? barState.areas[0] : ({ x: -52, y: 0, width: 40, height: 34 })

    Component.onCompleted: if (barState) barState.initState()

    Text {
        objectName: "pageTitle"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "Set"
        color: screenTheme.text
        font.pixelSize: 14
        font.bold: true
    }

    Item {
        objectName: "pcSetBarClose"
        x: bar.width + bar.closeArea.x
        y: bar.closeArea.y
        width: bar.closeArea.width
        height: bar.closeArea.height

        Rectangle {
            anchors.centerIn: parent
            width: 28
            height: 26
            radius: 5
            color: "#E5484D"
            opacity: closeMouse.containsMouse ? 0.9 : 0
        }
        Image {
            objectName: "pcSetBarClosePicture"
            anchors.centerIn: parent
            width: 24
            height: 24
            sourceSize: Qt.size(48, 48)
            source: screenTheme.picture("qrc:/app/assets/svg/icon_head_close.svg")
        }
        MouseArea {
            id: closeMouse
            objectName: "pcSetBarCloseArea"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (bar.barState) bar.barState.tapClose()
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

// A button of the alerts: outlined, or filled when it is the primary one.
import QtQuick

Rectangle {
    id: button
    property string text: ""
    property bool primary: false
    signal tapped()

    width: Math.max(96, label.implicitWidth + 32)
    height: 32
    radius: 4
    color: primary ? (area.pressed ? Qt.darker(screenTheme.accent, 1.15) : screenTheme.accent)
                   : (area.pressed ? screenTheme.selected : screenTheme.dialog)
    border.width: primary ? 0 : 1
    border.color: screenTheme.line

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: button.primary ? screenTheme.accentText : screenTheme.text
        font.pixelSize: 14
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.tapped()
    }
}

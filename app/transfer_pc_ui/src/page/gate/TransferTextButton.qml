// A flat text button of the transfer rows.
import QtQuick

Item {
    id: button
    property var theme
    property string text
    signal clicked()

    implicitWidth: label.implicitWidth + 16
    implicitHeight: 30

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: mouse.pressed ? button.theme.accentTextPressed : button.theme.accentText
        font.pixelSize: button.theme.smallSize + 1
        font.bold: true
        font.letterSpacing: 0.4
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}

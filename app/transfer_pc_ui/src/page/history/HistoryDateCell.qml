// A day header of the history: the day between two short rules, centred.
import QtQuick

Item {
    id: cell
    objectName: "historyDateCell"
    property var theme
    property string dateText
    implicitHeight: 28
    height: implicitHeight

    Row {
        anchors.centerIn: parent
        spacing: 12
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 1
            color: cell.theme.line
        }
        Text {
            objectName: "historyDateText"
            anchors.verticalCenter: parent.verticalCenter
            text: cell.dateText
            color: cell.theme.secondaryText
            font.pixelSize: cell.theme.smallSize
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 1
            color: cell.theme.line
        }
    }
}

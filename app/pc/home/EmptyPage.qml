// A page slot whose screen is not there yet: its name, centred.
import QtQuick

Rectangle {
    id: page
    objectName: "emptyPage"
    property string name: ""
    color: screenTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 10

        Text {
            objectName: "emptyPageName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.name
            color: screenTheme.text
            font.pixelSize: 24
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 3
            radius: 1.5
            color: screenTheme.accent
        }
    }
}

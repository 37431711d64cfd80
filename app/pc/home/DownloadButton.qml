// The app button at the foot of the side bar: the phone picture over
// "Pellandor App". A tap anywhere on it hands the button itself (its place
// in a window) to the tap action.
import QtQuick

Item {
    id: button
    signal tapped(QtObject context)
    width: 70
    height: 72

    Column {
        anchors.centerIn: parent
        spacing: 4
        Image {
            objectName: "downloadAppPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            sourceSize: Qt.size(80, 80)
            source: screenTheme.picture("qrc:/app/assets/svg/icon_left_dowload.svg")
            scale: area.containsMouse ? 1.06 : 1
        }
        Text {
            objectName: "downloadAppLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Pellandor App"
            width: button.width - 4
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            color: area.containsMouse ? screenTheme.emphasis : screenTheme.secondaryText
            font.pixelSize: 10
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.tapped(button)
    }
}

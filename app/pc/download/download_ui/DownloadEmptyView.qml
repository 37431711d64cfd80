// The placeholder of an empty list: the picture "assets/svg/<iconName>.svg"
// centred in the space it is given, the text in small type below it.
import QtQuick

Item {
    id: view
    objectName: "downloadEmptyView"
    property string iconName: ""
    property string text: ""

    Column {
        anchors.centerIn: parent
        spacing: 10
        Image {
            objectName: "downloadEmptyPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            sourceSize: Qt.size(192, 192)
            source: view.iconName !== "" ? "qrc:/app/assets/svg/" + view.iconName + ".svg" : ""
        }
        Text {
            objectName: "downloadEmptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.text
            color: screenTheme.secondaryText
            font.pixelSize: 12
        }
    }
}

// One tab of the side bar: a cell 70 wide and `height` high with a 36 x 36
// picture over its label. The selected tab is highlighted and shows its
// hover picture and an emphasised label; the others their plain picture.
import QtQuick

Rectangle {
    id: cell
    property string icon: ""
    property string hoverIcon: ""
    property string title: ""
    property bool selected: false
    signal tapped()
    width: 70
    color: selected ? screenTheme.selected
                    : (area.containsMouse ? Qt.darker(screenTheme.sideBar, 1.04) : "transparent")

    Rectangle {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 3
        height: parent.height - 24
        radius: 1.5
        color: screenTheme.accent
        visible: cell.selected
    }

    Column {
        anchors.centerIn: parent
        spacing: 4
        Image {
            objectName: cell.objectName + "Picture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            sourceSize: Qt.size(72, 72)
            source: screenTheme.picture("qrc:/app/assets/pngs/" + (cell.selected ? cell.hoverIcon : cell.icon) + ".png")
        }
        Text {
            objectName: cell.objectName + "Label"
            anchors.horizontalCenter: parent.horizontalCenter
            width: cell.width - 8
            text: cell.title
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: cell.selected ? screenTheme.emphasis : screenTheme.secondaryText
            font.pixelSize: 11
            font.bold: cell.selected
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: cell.tapped()
    }
}

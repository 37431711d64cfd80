// The update window's title bar, 32 high: the logo, the title centred in the
// width the logo leaves, and the minimise and close icons, each drawn at its
// hit-test area so that the host's areas and the drawing agree. The rest of
// the bar drags the window.
import QtQuick

Rectangle {
    id: bar
    objectName: "updateBar"
    required property QtObject barState // UpdateBarState
    height: 32
    color: screenTheme.bar

    readonly property var areas: barState.areas

    Component.onCompleted: barState.initState()

    // The bar's lower edge.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: screenTheme.line
    }

    Image {
        id: logo
        objectName: "updateBarLogo"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 90
        height: 19
        sourceSize: Qt.size(180, 38)
        source: screenTheme.picture("qrc:/app/assets/svg/logo_home.svg")
    }

    Text {
        objectName: "updateBarTitle"
        x: logo.x + logo.width
        width: Math.max(0, bar.width - x)
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: "Update"
        color: screenTheme.text
        font.pixelSize: 13
        elide: Text.ElideRight
    }

    component BarIcon: Item {
        id: icon
        property int index: 0
        property url picture
        property bool danger: false
        signal tapped()
        x: bar.width + bar.areas[index].x
        y: 0
        width: bar.areas[index].width
        height: bar.areas[index].height

        Rectangle {
            anchors.centerIn: parent
            width: 28
            height: 28
            radius: 5
            color: icon.danger ? "#E5484D" : screenTheme.line
            opacity: area.containsMouse ? (icon.danger ? 0.9 : 0.7) : 0
        }
        Image {
            objectName: icon.objectName + "Picture"
            anchors.centerIn: parent
            width: 24
            height: 24
            sourceSize: Qt.size(48, 48)
            source: screenTheme.picture(icon.picture)
        }
        MouseArea {
            id: area
            objectName: icon.objectName + "Area"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: icon.tapped()
        }
    }

    BarIcon {
        objectName: "updateBarMinimize"
        index: 0
        picture: "qrc:/app/assets/svg/icon_head_minimize.svg"
        onTapped: bar.barState.tapMinimize()
    }
    BarIcon {
        objectName: "updateBarClose"
        index: 1
        danger: true
        picture: "qrc:/app/assets/svg/icon_head_close.svg"
        onTapped: bar.barState.tapClose()
    }
}

// The main window's title bar, 50 high and as wide as the window: the logo,
// the linked phone's name with its link dot (green while linked, red once
// the link dropped; nothing at all without a name), and the website,
// settings, minimize, maximize-or-restore and close icons. Each icon sits at
// the left edge of its hit-test area, so the host's areas and the drawing
// agree; the rest of the bar drags the window.
import QtQuick

Rectangle {
    id: bar
    objectName: "pcBar"
    required property QtObject barState // PcBarState
    property string peerName: ""
    property bool connected: false
    height: 50
    color: screenTheme.bar

    readonly property var areas: barState.areas
    // The maximize icon follows the state's flag when the bar is built and
    // when the window's size changes (a maximize or restore brings one),
    // not at the tap itself.
    property url maximizeIcon: barState.maximizeIcon()
    function refreshMaximizeIcon() { bar.maximizeIcon = bar.barState.maximizeIcon() }

    Component.onCompleted: barState.initState()

    Connections {
        target: bar.Window.window
        function onWidthChanged() { bar.refreshMaximizeIcon() }
        function onHeightChanged() { bar.refreshMaximizeIcon() }
    }

    Image {
        id: logo
        objectName: "barLogo"
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 131
        height: 26
        sourceSize: Qt.size(262, 52)
        source: screenTheme.picture("qrc:/app/assets/svg/logo_home.svg")
    }

    // The middle: the space between the logo and the first icon.
    Item {
        id: middle
        objectName: "barMiddle"
        x: logo.x + logo.width + 12
        width: Math.max(0, bar.width + bar.areas[0].x - 12 - x)
        height: parent.height
        clip: true

        Row {
            objectName: "barPeer"
            anchors.centerIn: parent
            spacing: 8
            visible: bar.peerName !== ""
            Text {
                objectName: "barPeerName"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.peerName
                color: screenTheme.text
                font.pixelSize: 14
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.max(0, middle.width - 16))
            }
            Rectangle {
                objectName: "barPeerDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: bar.connected ? "#22B14C" : "#E5484D"
            }
        }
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
            x: -4
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 6
            color: icon.danger ? "#E5484D" : screenTheme.line
            opacity: area.containsMouse ? (icon.danger ? 0.9 : 0.7) : 0
        }
        Image {
            objectName: icon.objectName + "Picture"
            x: 0
            anchors.verticalCenter: parent.verticalCenter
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
        objectName: "barWebsite"
        index: 0
        picture: "qrc:/app/assets/svg/icon_bar_website.svg"
        onTapped: bar.barState.tapWebsite()
    }
    BarIcon {
        objectName: "barSetting"
        index: 1
        picture: "qrc:/app/assets/svg/icon_head_set.svg"
        onTapped: bar.barState.tapSetting()
    }
    Rectangle {
        objectName: "barDivider"
        x: bar.width - 131
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 16
        color: screenTheme.line
    }
    BarIcon {
        objectName: "barMinimize"
        index: 2
        picture: "qrc:/app/assets/svg/icon_head_minimize.svg"
        onTapped: bar.barState.tapMinimize()
    }
    BarIcon {
        objectName: "barMaximize"
        index: 3
        picture: bar.maximizeIcon
        onTapped: bar.barState.tapMaximize()
    }
    BarIcon {
        objectName: "barClose"
        index: 4
        danger: true
        picture: "qrc:/app/assets/svg/icon_head_close.svg"
        onTapped: bar.barState.tapClose()
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: screenTheme.line
    }
}

// The drop area over the whole transfer page. Its veil (a nearly opaque
// layer with a dashed frame around "Release to send") shows while files
// are dragged in; drops are handed on as file addresses.
import QtQuick

DropArea {
    id: area
    property var theme
    property bool veilShown: false
    signal moved()
    signal dropped(var addresses)

    onPositionChanged: area.moved()
    onDropped: (drop) => {
        const addresses = []
        for (let i = 0; i < drop.urls.length; ++i)
            addresses.push(drop.urls[i].toString())
        area.dropped(addresses)
        drop.accept()
    }

    Rectangle {
        objectName: "dropVeil"
        anchors.fill: parent
        visible: area.veilShown
        color: area.theme.veil

        Canvas {
            id: frame
            objectName: "dropVeilFrame"
            anchors.fill: parent
            anchors.margins: 16
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                ctx.strokeStyle = area.theme.accentText
                ctx.lineWidth = 2
                ctx.setLineDash([8, 6])
                ctx.beginPath()
                ctx.roundedRect(1, 1, width - 2, height - 2, 12, 12)
                ctx.stroke()
            }
        }
        Column {
            anchors.centerIn: parent
            spacing: 12
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: area.theme.svg("transfer_drag")
                sourceSize: Qt.size(48, 48)
            }
            Text {
                objectName: "dropVeilText"
                text: "Release to send"
                color: area.theme.accentText
                font.pixelSize: 20
                font.bold: true
            }
        }
    }
}

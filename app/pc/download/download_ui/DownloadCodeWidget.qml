// The app-download card: the QR code of the product's web site and, under
// it, "Scan the code to download Pellandor APP". Shown centred in a dialog
// frame, which hands the card's state over as `alert`.
import QtQuick

Rectangle {
    id: box
    objectName: "downloadCodeWidget"
    property QtObject alert: null // DownloadCodeWidget
    readonly property int codeSize: alert ? alert.codeSize : 200
    width: Math.max(codeSize + 64, caption.implicitWidth + 56)
    height: codeSize + 100
    radius: 14
    color: screenTheme.dialog
    border.width: 1
    border.color: screenTheme.line

    // A shadow around the card: the dialog frame draws no backdrop.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            z: -1
            anchors.fill: parent
            anchors.margins: -(index + 1) * 3
            anchors.topMargin: -(index + 1) * 3 + 4
            radius: box.radius + (index + 1) * 3
            color: "#000000"
            opacity: screenTheme.dark ? 0.14 : 0.045
        }
    }

    // Taps on the card are the card's, not the frame's.
    MouseArea { anchors.fill: parent }

    Image {
        id: code
        objectName: "downloadCode"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 32
        width: box.codeSize
        height: box.codeSize
        sourceSize: Qt.size(box.codeSize, box.codeSize)
        source: box.alert ? box.alert.codeSource : ""
        smooth: false
        cache: false
    }
    Text {
        id: caption
        objectName: "downloadCodeCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: code.bottom
        anchors.topMargin: 20
        text: box.alert ? box.alert.caption : ""
        color: screenTheme.text
        font.pixelSize: 14
    }
}

// The QR card, 280 x 292: the payload's code, 216 pixels square, or the
// placeholder while there is no payload; "scan the code to connect" under it.
// The code is drawn by the image provider from the card's opaque address.
import QtQuick

Item {
    id: card
    objectName: "qrWidget"
    property QtObject widget: null // QRWidget
    width: 280
    height: 292

    // A soft shadow under the card.
    Rectangle {
        x: 0
        y: 3
        width: parent.width
        height: parent.height
        radius: 14
        color: "#000000"
        opacity: screenTheme.dark ? 0.35 : 0.06
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: screenTheme.dialog
        border.width: 1
        border.color: screenTheme.line
    }

    Item {
        id: square
        objectName: "qrSquare"
        x: (card.width - 216) / 2
        y: 32
        width: 216
        height: 216

        Image {
            objectName: "qrCode"
            anchors.fill: parent
            visible: card.widget !== null && card.widget.showsCode
            source: visible ? card.widget.codeSource : ""
            sourceSize: Qt.size(216, 216)
            smooth: false
            cache: false
        }
        Loader {
            objectName: "qrPlaceholderSlot"
            anchors.fill: parent
            active: card.widget !== null && !card.widget.showsCode
            sourceComponent: QrAnimationWidget {
                widget: card.widget ? card.widget.placeholder : null
            }
        }
    }

    Text {
        objectName: "qrCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: square.bottom
        anchors.topMargin: 14
        text: card.widget ? card.widget.caption : ""
        color: screenTheme.secondaryText
        font.pixelSize: 13
    }
}

// Page 1 of the main window, where a phone is paired: the banner across the
// top, then one centred column of the QR card, what to do on the phone, the
// "Not installed?" link, the "Transfer history" button and, in IP mode, the
// warning that phone and PC must share a network (with the network's name
// when the PC is on a Wi-Fi network).
import QtQuick

Rectangle {
    id: page
    objectName: "qrcodePage"
    property QtObject pageState: null // QrcodePageState
    color: screenTheme.background
    readonly property color warning: "#E07A12"

    Rectangle {
        id: banner
        objectName: "qrBanner"
        anchors.top: parent.top
        anchors.topMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(page.width - 24, bannerText.implicitWidth + 40)
        height: 32
        radius: 16
        color: screenTheme.selected
        Text {
            id: bannerText
            objectName: "qrBannerText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            elide: Text.ElideRight
            text: page.pageState ? page.pageState.banner : ""
            color: screenTheme.emphasis
            font.pixelSize: 13
        }
    }

    Column {
        id: content
        objectName: "qrContent"
        anchors.horizontalCenter: parent.horizontalCenter
        // Centred in the space under the banner, never over it.
        readonly property real startY: banner.y + banner.height + 18
        y: startY + Math.max(0, (page.height - startY - 14 - height) / 2)

        QRWidget {
            anchors.horizontalCenter: parent.horizontalCenter
            widget: page.pageState ? page.pageState.card : null
        }
        Item { width: 1; height: 18 }
        Text {
            objectName: "qrInstructions"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageState ? page.pageState.instructions : ""
            color: screenTheme.text
            font.pixelSize: 14
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "qrNotInstalled"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageState ? page.pageState.notInstalledText : ""
            color: screenTheme.emphasis
            font.pixelSize: 13
            font.underline: notInstalledArea.containsMouse
            MouseArea {
                id: notInstalledArea
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: if (page.pageState) page.pageState.notInstalledTapped()
            }
        }
        Item { width: 1; height: 14 }
        Rectangle {
            objectName: "qrHistoryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(160, historyText.implicitWidth + 40)
            height: 32
            radius: 16
            color: historyArea.containsMouse ? screenTheme.selected : "transparent"
            border.width: 1
            border.color: screenTheme.emphasis
            Text {
                id: historyText
                anchors.centerIn: parent
                text: page.pageState ? page.pageState.historyText : ""
                color: screenTheme.emphasis
                font.pixelSize: 13
            }
            MouseArea {
                id: historyArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: if (page.pageState) page.pageState.historyTapped()
            }
        }
        Item {
            width: 1
            height: 14
            visible: sameNetwork.visible
        }
        Text {
            id: sameNetwork
            objectName: "qrSameNetwork"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.pageState !== null && page.pageState.showsSameNetworkLine
            text: page.pageState ? page.pageState.sameNetworkText : ""
            color: page.warning
            font.pixelSize: 13
        }
        Item {
            width: 1
            height: 6
            visible: networkRow.visible
        }
        Row {
            id: networkRow
            objectName: "qrNetworkRow"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.pageState !== null && page.pageState.showsNetworkRow
            spacing: 6
            Image {
                objectName: "qrNetworkIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize: Qt.size(32, 32)
                source: "qrc:/app/assets/svg/icon_ip_ssid.svg"
            }
            Text {
                objectName: "qrNetworkName"
                anchors.verticalCenter: parent.verticalCenter
                text: page.pageState ? page.pageState.networkText : ""
                color: page.warning
                font.pixelSize: 13
            }
        }
    }
}

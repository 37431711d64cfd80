// The 216 x 216 placeholder of the QR card while there is no payload.
// Loading look: the animation plays over the whole square, "Loading" over
// its lower part; taps do nothing. Reload look: the still picture, the
// reload icon near the centre and "Reload"; a tap anywhere turns it to the
// loading look at once and asks for a reload (QrAnimationWidget::tap).
import QtQuick
import Qt.labs.lottieqt

Item {
    id: root
    objectName: "qrAnimation"
    property QtObject widget: null // QrAnimationWidget
    readonly property bool loading: widget ? widget.isLoading : true
    width: widget ? widget.size : 216
    height: width

    Loader {
        objectName: "qrLoadingLook"
        anchors.fill: parent
        active: root.loading
        sourceComponent: LottieAnimation {
            objectName: "qrLoadingAnimation"
            width: root.width
            height: root.height
            source: "qrc:/app/assets/json/data.json"
            loops: LottieAnimation.Infinite
            autoPlay: true
        }
    }

    Image {
        objectName: "qrReloadPicture"
        anchors.fill: parent
        visible: !root.loading
        sourceSize: Qt.size(root.width * 2, root.height * 2)
        source: "qrc:/app/assets/json/images/img_0.png"
    }
    Image {
        objectName: "qrReloadIcon"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -12
        visible: !root.loading
        width: 73
        height: 73
        sourceSize: Qt.size(146, 146)
        source: "qrc:/app/assets/svg/icon_code_reload.svg"
        scale: reloadArea.containsMouse ? 1.05 : 1
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        width: label.implicitWidth + 24
        height: 24
        radius: 12
        color: "#FFFFFF"
        opacity: 0.92
    }
    Text {
        id: label
        objectName: "qrPlaceholderText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 26
        text: root.widget ? (root.loading ? root.widget.loadingText : root.widget.reloadText) : ""
        color: root.loading ? "#6B7280" : "#2F7BF6"
        font.pixelSize: 13
        font.bold: !root.loading
    }

    MouseArea {
        id: reloadArea
        objectName: "qrReloadArea"
        anchors.fill: parent
        enabled: !root.loading
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.widget) root.widget.tap()
    }
}

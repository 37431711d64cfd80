// The window's toast: a dark rounded label near the foot of the window,
// fading in and out.
import QtQuick

Item {
    id: toast
    objectName: "toast"
    property QtObject overlay: null
    readonly property bool shown: overlay !== null && overlay.shown
    anchors.fill: parent
    z: 1000

    Rectangle {
        objectName: "toastBox"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Math.min(80, parent.height / 6)
        width: Math.min(label.implicitWidth + 40, parent.width - 40)
        height: label.implicitHeight + 20
        radius: height / 2
        color: "#e6303640"
        opacity: toast.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Text {
            id: label
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.parent.width - 80)
            text: toast.overlay ? toast.overlay.text : ""
            color: "#ffffff"
            font.pixelSize: 14
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}

// The frame of a transfer row: the avatar and the bubble around the cell's
// content, on the left for what the phone sent, on the right (mirrored) for
// what this PC sent, with the failure mark beside a failed bubble.
import QtQuick

Item {
    id: cell
    property var theme
    property string side: "receive"
    property bool failed: false
    default property alias content: holder.data
    property real contentWidth: 0
    property real contentHeight: 0
    readonly property bool sent: side === "send"

    implicitHeight: Math.max(36, contentHeight + 24)
    height: implicitHeight

    Row {
        anchors.top: parent.top
        anchors.left: cell.sent ? undefined : parent.left
        anchors.right: cell.sent ? parent.right : undefined
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 10
        layoutDirection: cell.sent ? Qt.RightToLeft : Qt.LeftToRight

        Image {
            objectName: "cellAvatar"
            source: cell.sent ? "qrc:/app/assets/svg/transfer_avatar_pc.svg" : "qrc:/app/assets/svg/transfer_avatar_phone.svg"
            sourceSize: Qt.size(36, 36)
            width: 36
            height: 36
        }

        BorderImage {
            objectName: "cellBubble"
            width: cell.contentWidth + 24 + 6
            height: cell.contentHeight + 24
            source: cell.side === "send" ? cell.theme.bubble("r")
                  : cell.side === "receive" ? cell.theme.bubble("l") : ""
            border { left: 18; right: 18; top: 24; bottom: 14 }

            Item {
                id: holder
                x: cell.sent ? 12 : 18
                y: 12
                width: cell.contentWidth
                height: cell.contentHeight
            }
        }

        Image {
            objectName: "cellFailureMark"
            visible: cell.failed
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/app/assets/svg/transfer_failure.svg"
            sourceSize: Qt.size(20, 20)
            width: 20
            height: 20
        }
    }
}

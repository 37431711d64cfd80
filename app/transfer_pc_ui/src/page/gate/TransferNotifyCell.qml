// The first row of the transfer page: the link is up.
import QtQuick

TransferBaseCell {
    id: cell
    objectName: "transferNotifyCell"
    side: "receive"
    contentWidth: notice.implicitWidth
    contentHeight: notice.implicitHeight

    Text {
        id: notice
        text: "Already connected, start to transfer files now."
        color: cell.theme.text
        font.pixelSize: cell.theme.bodySize
    }
}

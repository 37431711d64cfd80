// All photos of one session as a grid of 128 x 128 thumbnails (4 or 5
// columns by the width the screen has), the total size and OPEN FOLDER.
import QtQuick

TransferBaseCell {
    id: cell
    objectName: "transferPhotosCell"
    property var photos: []
    property string totalSizeText
    // Columns for the width the screen has (the page's state gives them).
    property int columns: 4
    signal openDir()
    signal tapItem(int photoIndex)

    readonly property int gap: 6
    readonly property int gridRows: Math.ceil(photos.length / columns)
    contentWidth: Math.max(256, Math.min(photos.length, columns) * (128 + gap) - gap)
    contentHeight: gridRows * (128 + gap) - gap + 8 + 30

    Grid {
        id: grid
        objectName: "photosGrid"
        columns: cell.columns
        spacing: cell.gap
        Repeater {
            model: cell.photos
            delegate: Item {
                required property int index
                required property var modelData
                width: 128
                height: 128
                Rectangle { objectName: "photoTile"; anchors.fill: parent; color: cell.theme.tile; radius: 4 }
                Image {
                    anchors.fill: parent
                    source: modelData.picture
                    sourceSize: Qt.size(128, 128)
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                    cache: false
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: cell.tapItem(index)
                }
            }
        }
    }

    Item {
        y: grid.height + 8
        width: Math.max(cell.contentWidth, 256)
        height: 30
        Text {
            objectName: "photosTotalSize"
            anchors.verticalCenter: parent.verticalCenter
            text: cell.totalSizeText
            color: cell.theme.secondaryText
            font.pixelSize: cell.theme.smallSize
        }
        TransferTextButton {
            objectName: "photosOpenFolder"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            theme: cell.theme
            text: "OPEN FOLDER"
            onClicked: cell.openDir()
        }
    }
}

// The transfer page of one phone link: the rows over the select bar, and the
// drop area, which comes on top with its veil while files are dragged in.
import QtQuick
import QtQuick.Controls
import Pellandor.TransferGate 1.0

Item {
    id: page
    objectName: "transferGatePage"
    // The main window's controller, as the agent of the page.
    property var agent: null
    property bool showGate: true
    property bool updateKeepAlive: true
    // Made once with the page; ends (and closes the link) with it.
    property TransferGatePageState pageState: TransferGatePageState {
        showGate: page.showGate
        keepAlive: page.updateKeepAlive
    }
    // The window's theme where the engine has one ("screenTheme").
    readonly property var theme: TransferTheme {
        screen: typeof screenTheme === "undefined" ? null : screenTheme
    }

    Component.onCompleted: if (agent) pageState.agent = agent
    onAgentChanged: if (agent) pageState.agent = agent
    Component.onDestruction: pageState.stop()

    Rectangle { anchors.fill: parent; color: page.theme.page }

    Column {
        id: content
        objectName: "transferContent"
        anchors.fill: parent
        z: page.pageState.dragging ? 0 : 1

        ListView {
            id: list
            objectName: "transferRows"
            width: parent.width
            height: parent.height - bar.height
            clip: true
            model: page.pageState.rows
            spacing: 16
            topMargin: 20
            bottomMargin: 20
            ScrollBar.vertical: ScrollBar {
                objectName: "transferRowsScrollBar"
                policy: ScrollBar.AlwaysOn
                // The style's handle colours are light ones; on the dark
                // page the handle takes the theme's.
                Component.onCompleted: if (page.theme.dark) {
                    palette.mid = page.theme.scrollHandle
                    palette.dark = page.theme.scrollHandlePressed
                }
            }
            onVisibleChanged: page.pageState.setListOnScreen(visible)
            Component.onCompleted: page.pageState.setListOnScreen(visible)

            NumberAnimation {
                id: toBottom
                target: list
                property: "contentY"
                easing.type: Easing.InOutQuad
            }
            Connections {
                target: page.pageState.scroller
                function onAnimateToBottom(durationMs) {
                    toBottom.duration = durationMs
                    toBottom.to = Math.max(list.originY - list.topMargin,
                                           list.contentHeight + list.originY + list.bottomMargin - list.height)
                    toBottom.restart()
                }
            }

            delegate: Loader {
                id: cell
                required property int index
                required property string kind
                required property string side
                required property var model
                width: ListView.view.width
                sourceComponent: kind === "notify" ? notifyCell : kind === "photos" ? photosCell : fileCell

                Component {
                    id: notifyCell
                    TransferNotifyCell { theme: page.theme }
                }
                Component {
                    id: fileCell
                    TransferFileCell {
                        theme: page.theme
                        side: cell.side
                        name: cell.model.name || ""
                        sizeText: cell.model.sizeText || ""
                        state: cell.model.state || ""
                        progress: cell.model.progress || 0
                        isFolder: cell.model.isFolder || false
                        picture: cell.model.picture || ""
                        onOpen: page.pageState.openItem(cell.index, -1)
                        onOpenDir: page.pageState.openFolder(cell.index)
                        onCancel: page.pageState.cancelRow(cell.index)
                        onOpenBarShown: page.pageState.openBarShown(cell.index)
                    }
                }
                Component {
                    id: photosCell
                    TransferPhotosCell {
                        theme: page.theme
                        side: cell.side
                        photos: cell.model.photos || []
                        totalSizeText: cell.model.totalSizeText || ""
                        // The page spans the width the screen has (the window less the side bar).
                        columns: page.pageState.photoColumnsFor(page.width)
                        onOpenDir: page.pageState.openFolder(cell.index)
                        onTapItem: (photoIndex) => page.pageState.openItem(cell.index, photoIndex)
                    }
                }
            }
        }

        TransferSelectBar {
            id: bar
            objectName: "transferSelectBar"
            theme: page.theme
            width: parent.width
            connected: page.pageState.connected
            hideDragFileText: page.pageState.hideDragFileText
            onTapped: page.pageState.barButtonTapped()
        }
    }

    DragedPart {
        objectName: "transferDropArea"
        theme: page.theme
        anchors.fill: parent
        z: page.pageState.dragging ? 1 : 0
        veilShown: page.pageState.dragging
        onEntered: page.pageState.dragEntered()
        onMoved: page.pageState.dragUpdated()
        onExited: page.pageState.dragExited()
        onDropped: (addresses) => page.pageState.dropped(addresses)
    }
}

// The transfer history: a bar with the back button over the list of every
// item that ended, newest first, under day headers, drawn with the transfer
// page's cells; the empty view when nothing was found. More is read as the
// list is scrolled to its end.
import QtQuick
import QtQuick.Controls
import Pellandor.History 1.0
import "../gate"

Item {
    id: page
    objectName: "historyPage"
    // The main window's controller, as the agent of the page.
    property var agent: null
    signal back()
    // Made once with the page; its bloc goes with it.
    property HistoryPageState pageState: HistoryPageState {}
    readonly property var theme: TransferTheme {
        screen: typeof screenTheme === "undefined" ? null : screenTheme
    }

    Component.onCompleted: if (agent) pageState.agent = agent
    onAgentChanged: if (agent) pageState.agent = agent
    Component.onDestruction: pageState.stop()

    Rectangle { anchors.fill: parent; color: page.theme.page }

    Rectangle {
        id: topBar
        objectName: "historyTopBar"
        width: parent.width
        height: 36
        color: page.theme.bar
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: page.theme.line }

        Item {
            id: backButton
            objectName: "historyBackButton"
            x: 8
            width: 36
            height: 36
            // A round ground, deeper while the pointer is over it.
            Rectangle {
                anchors.centerIn: parent
                width: 28
                height: 28
                radius: 14
                color: page.theme.line
                opacity: backMouse.pressed ? 1 : backMouse.containsMouse ? 0.8 : 0.45
            }
            Image {
                objectName: "historyBackPicture"
                anchors.centerIn: parent
                width: 20
                height: 20
                sourceSize: Qt.size(20, 20)
                source: page.theme.svg("icon_download_back")
            }
            MouseArea {
                id: backMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: page.back()
            }
        }
        Text {
            objectName: "historyTitle"
            anchors.left: backButton.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "Transfer history"
            color: page.theme.text
            font.pixelSize: page.theme.bodySize
            font.bold: true
        }
    }

    HistoryEmptyPage {
        objectName: "historyEmptyView"
        theme: page.theme
        y: topBar.height
        width: parent.width
        height: parent.height - topBar.height
        visible: page.pageState.showEmpty
    }

    ListView {
        id: list
        objectName: "historyRows"
        y: topBar.height
        width: parent.width
        height: parent.height - topBar.height
        visible: !page.pageState.showEmpty
        clip: true
        model: page.pageState.rows
        spacing: 16
        topMargin: 16
        bottomMargin: 20
        ScrollBar.vertical: ScrollBar {
            objectName: "historyRowsScrollBar"
            policy: ScrollBar.AlwaysOn
            Component.onCompleted: if (page.theme.dark) {
                palette.mid = page.theme.scrollHandle
                palette.dark = page.theme.scrollHandlePressed
            }
        }

        // The scroll offset from the top and the largest one, for the
        // load on scroll.
        function report() {
            if (!page.pageState.scroller) return
            const offset = contentY - originY + topMargin
            const maxExtent = Math.max(0, contentHeight + topMargin + bottomMargin - height)
            page.pageState.scroller.setPosition(offset, maxExtent)
        }
        onContentYChanged: report()

        NumberAnimation {
            id: reveal
            target: list
            property: "contentY"
            easing.type: Easing.InOutQuad
        }
        Connections {
            target: page.pageState.scroller
            function onAnimateToRequested(to, durationMs) {
                const top = list.originY - list.topMargin
                const bottom = Math.max(top, list.contentHeight + list.originY + list.bottomMargin - list.height)
                reveal.duration = durationMs
                reveal.to = Math.min(bottom, top + to)
                reveal.restart()
            }
        }

        delegate: Loader {
            id: cell
            required property int index
            required property string kind
            required property string side
            required property var model
            width: ListView.view.width
            sourceComponent: kind === "historyDate" ? dateCell : kind === "photos" ? photosCell : fileCell

            Component {
                id: dateCell
                HistoryDateCell {
                    theme: page.theme
                    dateText: cell.model.dateText || ""
                }
            }
            Component {
                id: fileCell
                TransferFileCell {
                    theme: page.theme
                    side: cell.side
                    name: cell.model.name || ""
                    sizeText: cell.model.sizeText || ""
                    state: cell.model.state || ""
                    isFolder: cell.model.isFolder || false
                    picture: cell.model.picture || ""
                    onOpen: page.pageState.openItem(cell.index, -1)
                    onOpenDir: page.pageState.openFolder(cell.index)
                }
            }
            Component {
                id: photosCell
                TransferPhotosCell {
                    theme: page.theme
                    side: cell.side
                    photos: cell.model.photos || []
                    totalSizeText: cell.model.totalSizeText || ""
                    columns: page.pageState.photoColumnsFor(page.pageState.windowWidth())
                    onOpenDir: page.pageState.openFolder(cell.index)
                    onTapItem: (photoIndex) => page.pageState.openItem(cell.index, photoIndex)
                }
            }
        }
    }
}

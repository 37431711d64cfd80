// The main window: the title bar (50 high, the full width) over the side bar
// (70 wide) and the page area ((width - 70) x (height - 50), never below 0),
// which shows one of the seven pages at a time, without animation. All state
// is HomePageController's; the parts rebuild by their group ids.
import QtQuick
import QtQuick.Layouts
import "../../transfer_pc_ui/src/page/gate"
import "../../transfer_pc_ui/src/page/history"

Rectangle {
    id: homePage
    objectName: "homePage"
    required property QtObject controller // HomePageController
    readonly property var groups: controller.groups
    color: screenTheme.background

    Component.onCompleted: {
        controller.attachPage(homePage);
        controller.onInit();
    }
    Component.onDestruction: {
        controller.detachPage(homePage);
        controller.onClose();
    }

    // A part that is made again whenever its group is rebuilt.
    // A part kept alive keeps its item (and the state in it) through a
    // rebuild of its group.
    component GroupSlot: Loader {
        property string groupId: ""
        property bool keepAlive: false
        property int generation: homePage.groups[groupId] || 0
        onGenerationChanged: if (!(keepAlive && item)) { active = false; active = true }
    }

    Column {
        anchors.fill: parent

        GroupSlot {
            id: topBar
            objectName: "topBar"
            groupId: "topBarId"
            width: homePage.width
            height: 50
            sourceComponent: PcBar {
                barState: homePage.controller.barState
                peerName: homePage.controller.peerName
                connected: homePage.controller.connected
            }
        }

        Row {
            GroupSlot {
                id: leftBar
                objectName: "leftBar"
                groupId: "leftBarId"
                width: 70
                height: Math.max(0, homePage.height - 50)
                sourceComponent: SelectSideBar {
                    selectedIndex: homePage.controller.tabIndex
                    onTransferTapped: homePage.controller.transferTabTapped()
                    onVideoDownloaderTapped: homePage.controller.downloaderTabTapped()
                    onBackupTapped: homePage.controller.backupTabTapped()
                    onDownloadAppTapped: (context) => homePage.controller.popDownloadEvent(context)
                }
            }

            StackLayout {
                id: pageArea
                objectName: "pageArea"
                width: Math.max(0, homePage.width - 70)
                height: Math.max(0, homePage.height - 50)
                clip: true
                currentIndex: homePage.controller.pageIndex

                // 0: the blank holder page.
                Item { objectName: "blankHolderPage" }

                // 1: the QR page.
                GroupSlot {
                    objectName: "qrcodePageSlot"
                    groupId: "qrcodeId"
                    sourceComponent: QrcodePage { pageState: homePage.controller.qrcodeState }
                }

                // 2: the transfer page, once there is a link (or it dropped).
                GroupSlot {
                    objectName: "transferPageSlot"
                    groupId: "transferId"
                    // A drop rebuilds the group: the page keeps its rows and
                    // shows the drop itself; a new link or RECONNECT asks for
                    // a new page (no keep-alive).
                    keepAlive: homePage.controller.updateKeepAlive
                    sourceComponent: homePage.controller.connected || homePage.controller.disconnected
                                     ? transferPage : blankBox
                    Component {
                        id: transferPage
                        TransferGatePage {
                            agent: homePage.controller
                            showGate: homePage.controller.showGate
                            updateKeepAlive: homePage.controller.updateKeepAlive
                        }
                    }
                    Component { id: blankBox; Item {} }
                }

                // 3: the history page, once the document factory has come;
                // made anew at each visit, so it reads the history afresh.
                Loader {
                    objectName: "historyPageSlot"
                    active: homePage.controller.historyReady && homePage.controller.pageIndex === 3
                    sourceComponent: HistoryPage {
                        agent: homePage.controller
                        onBack: homePage.controller.historyBackTapped()
                    }
                }

                // 4: the downloader home.
                EmptyPage { objectName: "downloadHomePageSlot"; name: "Video Downloader" }

                // 5: the downloader's list of running or finished downloads.
                EmptyPage {
                    objectName: "downloadListPageSlot"
                    name: homePage.controller.downloadPageIndex === 2 ? "Finished downloads" : "Running downloads"
                }

                // 6: the backup page.
                GroupSlot {
                    objectName: "backupPageSlot"
                    groupId: "backupId"
                    sourceComponent: EmptyPage { name: "Backup" }
                }
            }
        }
    }
}

// The settings content: auto start, then the receive, download and backup
// folders, each with its "Select" button, then SAVE. Every value is the
// state's; the check box changes only the shown flag until SAVE.
import QtQuick

Item {
    id: content
    objectName: "settingContent"
    property QtObject contentState: null // SettingContentState
    // The accent as text and as the ground of white text: a shade darker
    // than the accent on light, where the accent itself is below 4.5:1.
    readonly property color accentMark: screenTheme.dark ? screenTheme.emphasis : Qt.darker(screenTheme.accent, 1.18)
    readonly property color buttonGround: Qt.darker(screenTheme.accent, 1.15)

    component Heading: Text {
        color: screenTheme.text
        font.pixelSize: 14
        font.bold: true
    }

    // A folder on one line, cut with an ellipsis when too long, and its
    // "Select" button.
    component FolderRow: Row {
        id: row
        property string folder: ""
        signal select()
        spacing: 12
        width: parent ? parent.width : 0
        Rectangle {
            objectName: row.objectName + "Box"
            width: Math.max(0, row.width - selectButton.width - row.spacing)
            height: 32
            radius: 4
            color: screenTheme.dark ? screenTheme.sideBar : "#F7F8FA"
            border.width: 1
            border.color: screenTheme.line
            Text {
                objectName: row.objectName + "Text"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: row.folder
                elide: Text.ElideRight
                maximumLineCount: 1
                color: screenTheme.text
                font.pixelSize: 13
            }
        }
        Rectangle {
            id: selectButton
            objectName: row.objectName + "Select"
            width: 84
            height: 32
            radius: 4
            color: selectMouse.pressed ? screenTheme.selected
                                       : (selectMouse.containsMouse ? screenTheme.selected : "transparent")
            border.width: 1
            border.color: content.accentMark
            Text {
                anchors.centerIn: parent
                text: "Select"
                color: content.accentMark
                font.pixelSize: 13
            }
            MouseArea {
                id: selectMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: row.select()
            }
        }
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 22
        spacing: 10

        Heading { text: "Startup settings" }
        Item {
            objectName: "autoStartCheck"
            width: checkRow.implicitWidth
            height: 24
            readonly property bool checked: content.contentState ? content.contentState.autoStart : false
            Row {
                id: checkRow
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    objectName: "autoStartBox"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    radius: 3
                    color: parent.parent.checked ? content.buttonGround : "transparent"
                    border.width: parent.parent.checked ? 0 : 1.5
                    border.color: screenTheme.secondaryText
                    Canvas {
                        anchors.fill: parent
                        visible: parent.parent.parent.checked
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.strokeStyle = "#ffffff"
                            ctx.lineWidth = 2
                            ctx.lineCap = "round"
                            ctx.lineJoin = "round"
                            ctx.beginPath()
                            ctx.moveTo(4, 8.5)
                            ctx.lineTo(7, 11.5)
                            ctx.lineTo(12.5, 5)
                            ctx.stroke()
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Auto start at boot"
                    color: screenTheme.text
                    font.pixelSize: 13
                }
            }
            MouseArea {
                objectName: "autoStartCheckArea"
                anchors.fill: parent
                onClicked: if (content.contentState) content.contentState.autoStart = !content.contentState.autoStart
            }
        }

        Item { width: 1; height: 8 }
        Heading { text: "File storage location" }
        FolderRow {
            objectName: "receiveFolder"
            folder: content.contentState ? content.contentState.receiveFolder : ""
            onSelect: if (content.contentState) content.contentState.pickReceiveFolder()
        }

        Item { width: 1; height: 4 }
        Heading { text: "Download Location" }
        FolderRow {
            objectName: "downloadFolder"
            folder: content.contentState ? content.contentState.downloadFolder : ""
            onSelect: if (content.contentState) content.contentState.pickDownloadFolder()
        }

        Item { width: 1; height: 4 }
        Heading { text: "Backup Location" }
        FolderRow {
            objectName: "backupFolder"
            folder: content.contentState ? content.contentState.backupFolder : ""
            onSelect: if (content.contentState) content.contentState.pickBackupFolder()
        }
    }

    Rectangle {
        objectName: "saveButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        width: 160
        height: 36
        radius: 18
        color: saveMouse.pressed ? Qt.darker(content.buttonGround, 1.15)
                                 : (saveMouse.containsMouse ? Qt.darker(content.buttonGround, 1.07) : content.buttonGround)
        Text {
            anchors.centerIn: parent
            text: "SAVE"
            color: screenTheme.accentText
            font.pixelSize: 15
            font.bold: true
            font.letterSpacing: 1
        }
        MouseArea {
            id: saveMouse
            objectName: "saveButtonArea"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (content.contentState) content.contentState.tapSave()
        }
    }
}

// The "/update" window: its title bar, the headline with the stored
// package's version under it, and UPDATE at the bottom right, which asks
// the main window to install and closes this window. Always enabled.
import QtQuick
import "../alert"

Rectangle {
    id: page
    objectName: "updatePage"
    property QtObject controller: null // UpdateController
    color: screenTheme.background

    Component.onCompleted: if (controller) controller.onShown()

    UpdateBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        barState: page.controller.barState
    }

    Loader {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        // Rebuilt when the controller asks.
        property int generation: page.controller ? page.controller.generation : 0
        onGenerationChanged: { active = false; active = true }
        sourceComponent: Item {
            Column {
                x: 24
                y: 26
                width: parent.width - 48
                spacing: 8
                Text {
                    objectName: "updateHeadline"
                    width: parent.width
                    text: "Discover a new version of Pellandor"
                    color: screenTheme.text
                    font.pixelSize: 18
                    font.bold: true
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "updateVersion"
                    width: parent.width
                    text: page.controller ? page.controller.versionText : ""
                    color: screenTheme.secondaryText
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
            }
            AlertButton {
                objectName: "updateButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 20
                anchors.bottomMargin: 18
                primary: true
                text: "UPDATE"
                onTapped: if (page.controller) page.controller.updateVersion()
            }
        }
    }
}

// The settings window: its title bar (34 high) over a row of the side tabs
// (70 wide) and the right pane, which shows the settings content for page 0
// and the About pane for page 1.
import QtQuick

Rectangle {
    id: page
    objectName: "settingsPage"
    property QtObject controller: null // SettingsController
    color: screenTheme.background

    Component.onCompleted: if (controller) controller.attachPage(page)

    PcSetBar {
        id: bar
        objectName: "pcSetBar"
        anchors.left: parent.left
        anchors.right: parent.right
        barState: page.controller ? page.controller.barState : null
    }

    PcSetSide {
        id: side
        objectName: "pcSetSide"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        sideState: page.controller ? page.controller.sideState : null
    }

    Loader {
        id: pane
        objectName: "settingsPane"
        anchors.top: bar.bottom
        anchors.left: side.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        // Rebuilt whenever the controller switches its page.
        property int generation: page.controller ? page.controller.generation : 0
        onGenerationChanged: { active = false; active = true }
        sourceComponent: page.controller && page.controller.pageIndex === 1 ? aboutPane : contentPane
    }

    Component {
        id: contentPane
        SettingContentWidget {
            contentState: page.controller ? page.controller.content : null
        }
    }
    Component {
        id: aboutPane
        PcAboutWidget {
            controller: page.controller
        }
    }
}

// The "/clear" window: its whole body is a clear confirmation with neither
// action.
import QtQuick

Rectangle {
    id: page
    objectName: "clearPage"
    property QtObject controller: null // ClearController
    color: screenTheme.background

    Loader {
        id: body
        anchors.centerIn: parent
        // Rebuilt when the controller asks.
        property int generation: page.controller ? page.controller.generation : 0
        onGenerationChanged: { active = false; active = true }
        sourceComponent: ClearAlert {
            alert: page.controller ? page.controller.alert : null
        }
    }
}

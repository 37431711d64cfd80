// The root of every window instance: one window that shows its route's page,
// the dialogs open on the window's navigator above it, and the toast above
// everything. It starts hidden; the instance shows it once the root exists.
import QtQuick
import "../pc/alert"
import "../pc/toast"

Window {
    id: root
    objectName: "appWindow"

    required property url pageUrl
    property var pageProperties: ({})
    // The page's controller, made by the route's binding (may be null).
    property QtObject controller: null
    // The window's dialog routes (RootNavigator) and toast (ToastOverlay).
    property QtObject navigator: null
    property QtObject toast: null

    title: ""
    visible: false
    width: 1000
    height: 660
    color: screenTheme.background

    Loader {
        id: page
        objectName: "pageLoader"
        anchors.fill: parent
        Component.onCompleted: {
            const properties = Object.assign({}, root.pageProperties);
            if (root.controller !== null)
                properties.controller = root.controller;
            page.setSource(root.pageUrl, properties);
        }
    }

    Repeater {
        objectName: "dialogLayer"
        model: root.navigator ? root.navigator.routes : []
        delegate: PcShowDialog {
            required property QtObject modelData
            required property int index
            route: modelData
            navigator: root.navigator
            width: root.width
            height: root.height
            z: 100 + index
        }
    }

    Toast {
        overlay: root.toast
    }
}

// The root of every window instance: one window that shows its route's page.
// It starts hidden; the instance shows it once the root exists.
import QtQuick

Window {
    id: root
    objectName: "appWindow"

    required property url pageUrl
    property var pageProperties: ({})
    // The page's controller, made by the route's binding (may be null).
    property QtObject controller: null

    title: ""
    visible: false
    width: 1000
    height: 660
    color: "#ffffff"

    Loader {
        id: page
        objectName: "pageLoader"
        anchors.fill: parent
        Component.onCompleted: page.setSource(root.pageUrl, root.pageProperties)
    }
}

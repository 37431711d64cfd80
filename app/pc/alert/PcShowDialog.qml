// The frame of one dialog route: a transparent layer the size of the window.
// A tap anywhere outside the child closes the route; taps on the child are
// the child's. The child (an alert) is centred.
import QtQuick

Item {
    id: frame
    objectName: "pcShowDialog"
    property QtObject route: null     // PcShowDialog
    property QtObject navigator: null // RootNavigator

    MouseArea {
        objectName: "dialogBackdrop"
        anchors.fill: parent
        onClicked: if (frame.navigator) frame.navigator.popRoute(frame.route)
    }

    Loader {
        id: child
        objectName: "dialogChild"
        anchors.centerIn: parent
        Component.onCompleted: if (frame.route) setSource(frame.route.childView, { alert: frame.route.child })
    }
}

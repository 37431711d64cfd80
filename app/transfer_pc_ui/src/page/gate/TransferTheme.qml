// The colours and type sizes of the transfer screens.
import QtQuick

QtObject {
    readonly property color page: "#f4f6f9"
    readonly property color text: "#1f2733"
    readonly property color secondaryText: "#7d8796"
    readonly property color accent: "#3d7cf2"
    readonly property color accentPressed: "#2f66d1"
    readonly property color warning: "#e5484d"
    readonly property color warningBar: "#fff1f1"
    readonly property color line: "#e2e6ec"
    readonly property color bar: "#ffffff"
    readonly property color track: "#dde3ea"
    readonly property int bodySize: 14
    readonly property int smallSize: 12
}

// The colours, pictures and type sizes of the transfer screens. The light
// look is the page's own; the dark one follows the window's theme (`screen`,
// the engine's "screenTheme"): the page, bar and text colours are the
// window's, the rest is chosen here to read on them.
import QtQuick

QtObject {
    // The window's ScreenTheme; none (or a light one) gives the light look.
    property QtObject screen: null
    readonly property bool dark: screen !== null && screen.dark

    readonly property color page: dark ? screen.background : "#f4f6f9"
    readonly property color text: dark ? screen.text : "#1f2733"
    readonly property color secondaryText: dark ? screen.secondaryText : "#7d8796"
    // The progress line and the veil's frame. The filled button is a
    // little deeper on dark (its white text keeps 4.5:1); flat text buttons
    // and the veil's text use `accentText`, lighter on dark.
    readonly property color accent: "#3d7cf2"
    readonly property color accentPressed: "#2f66d1"
    readonly property color button: dark ? "#2f6be0" : accent
    readonly property color buttonPressed: dark ? "#2858b8" : accentPressed
    readonly property color accentText: dark ? "#7cb0ff" : accent
    readonly property color accentTextPressed: dark ? "#a6c8ff" : accentPressed
    readonly property color warning: dark ? "#ff8a8e" : "#e5484d"
    readonly property color warningBar: dark ? "#3a2427" : "#fff1f1"
    readonly property color warningLine: dark ? "#5a3035" : "#f6c9ca"
    readonly property color line: dark ? "#454a53" : "#e2e6ec"
    readonly property color bar: dark ? screen.bar : "#ffffff"
    readonly property color track: dark ? "#4a505a" : "#dde3ea"
    // The ground of a photo not there yet (the provider's placeholder is
    // the same colour).
    readonly property color tile: dark ? "#30343b" : "#e4e8ee"
    readonly property color veil: dark ? Qt.rgba(0x1e / 255, 0x20 / 255, 0x24 / 255, 0.94) : Qt.rgba(0.96, 0.97, 0.98, 0.94)
    // The list's scroll handle on the dark page (the light look keeps the style's).
    readonly property color scrollHandle: "#5a5f68"
    readonly property color scrollHandlePressed: "#767c86"
    readonly property int bodySize: 14
    readonly property int smallSize: 12

    // A picture of the rows and bars: "qrc:/app/assets/svg/<name>.svg", or
    // its "<name>_dark" variant in the dark look.
    function svg(name) { return "qrc:/app/assets/svg/" + name + (dark ? "_dark" : "") + ".svg" }
    function bubble(side) {
        return "qrc:/app/assets/images/transfer_bubble_" + side + (dark ? "_dark" : "") + ".png"
    }
}

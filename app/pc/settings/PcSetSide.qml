// The settings window's side tabs, a column 70 wide: "Function" and "About",
// each 72 high, of the kind of the main window's side bar.
import QtQuick
import "../home"

Rectangle {
    id: side
    property QtObject sideState: null // PcSetSideState
    width: 70
    clip: true
    color: screenTheme.sideBar

    Column {
        anchors.top: parent.top
        anchors.topMargin: 8
        SelectButton {
            objectName: "functionTab"
            height: 72
            title: "Function"
            icon: "icon_left_set"
            hoverIcon: "left_set_hover"
            selected: side.sideState ? side.sideState.selected === 1 : true
            onTapped: if (side.sideState) side.sideState.tapFunction()
        }
        SelectButton {
            objectName: "aboutTab"
            height: 72
            title: "About"
            icon: "icon_left_about"
            hoverIcon: "left_about_hover"
            selected: side.sideState ? side.sideState.selected === 2 : false
            onTapped: if (side.sideState) side.sideState.tapAbout()
        }
    }

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: screenTheme.line
    }
}

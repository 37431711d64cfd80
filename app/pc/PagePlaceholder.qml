// Stands in for a window's page until its screen is built.
import QtQuick

Rectangle {
    id: page
    objectName: "pagePlaceholder"
    property string title
    color: "#ffffff"

    Text {
        objectName: "pageTitle"
        anchors.centerIn: parent
        text: page.title
        color: "#1f2329"
        font.pixelSize: 28
    }
}

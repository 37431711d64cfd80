// The About pane: the product's mark and name, its version, and three
// underlined links to the product's web site.
import QtQuick

Item {
    id: about
    objectName: "aboutPane"
    property QtObject controller: null // SettingsController

    component Link: Text {
        property string path: ""
        color: screenTheme.dark ? screenTheme.emphasis : Qt.darker(screenTheme.accent, 1.18)
        font.pixelSize: 13
        font.underline: true
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: if (about.controller) about.controller.openWebPage(parent.path)
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 72
        spacing: 14
        Image {
            objectName: "aboutLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100
            sourceSize: Qt.size(200, 200)
            source: screenTheme.picture("qrc:/app/assets/svg/logo_me_about.svg")
        }
        Image {
            objectName: "aboutName"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 131
            height: 20
            sourceSize: Qt.size(262, 40)
            source: screenTheme.picture("qrc:/app/assets/svg/icon_share_logo.svg")
        }
        Text {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: about.controller ? about.controller.versionName : ""
            color: screenTheme.secondaryText
            font.pixelSize: 13
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        spacing: 28
        Link { objectName: "termsLink"; text: "Terms of Service"; path: "/guide/ios/t/tos.html" }
        Link { objectName: "privacyLink"; text: "Privacy Policy"; path: "/guide/ios/t/privacy.html" }
        Link { objectName: "websiteLink"; text: "Offcial Website"; path: "/" }
    }
}

import QtQuick
import QtQuick.Controls
import Velunaris

// A work's page until the detail page exists: its title and a back button.
FocusScope {
    id: page
    property var work
    signal closeRequested()

    focus: true
    StackView.onActivated: page.forceActiveFocus()
    Keys.onBackPressed: page.closeRequested()
    Keys.onEscapePressed: page.closeRequested()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    IconButton {
        id: backButton
        objectName: "detail-back"
        x: 12
        y: 12
        focus: true
        iconName: "arrow_back"
        tip: "Retour"
        onClicked: page.closeRequested()
    }

    Text {
        objectName: "detailTitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: backButton.bottom
        anchors.margins: 24
        text: page.work ? page.work.title : ""
        color: Theme.text
        font.pixelSize: 34
        font.bold: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}

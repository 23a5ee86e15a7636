import QtQuick
import Velunaris

// The account screen (first version: heading and version only).
Item {
    id: page
    required property AppData appData

    Column {
        anchors.centerIn: parent
        spacing: 10
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "person_outline"
            size: 56
            color: Theme.muted
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Mon compte"
            color: Theme.text
            font.pixelSize: 26
            font.weight: Font.Black
            textFormat: Text.PlainText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Version " + page.appData.version
            color: Theme.muted
            font.pixelSize: 14
            textFormat: Text.PlainText
        }
    }
}

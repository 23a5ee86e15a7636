import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Cast

// The TV came back idle after its connection dropped during a title: a
// notice above the mini controller offers to play it again where it was.
// It stays until it is answered or the TV plays something.
Item {
    id: notice
    required property AppData appData

    visible: session.resumeOffered
    height: visible ? panel.implicitHeight : 0

    CastSessionView {
        id: session
        store: notice.appData
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitHeight: content.implicitHeight + 24
        color: Theme.surface

        Column {
            id: content
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8

            Text {
                objectName: "castResumeText"
                width: parent.width
                text: session.resumeText
                color: Theme.text
                font.pixelSize: 14
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "castResumeDismiss"
                    text: "Ignorer"
                    flat: true
                    font.capitalization: Font.MixedCase
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: text
                    onClicked: session.dismissResume()
                }
                FilledButton {
                    objectName: "castResumeButton"
                    text: "Reprendre sur la TV"
                    iconName: "play_arrow"
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: text
                    onClicked: session.resume()
                }
            }
        }
    }
}

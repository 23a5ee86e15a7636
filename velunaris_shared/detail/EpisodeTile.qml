import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Detail

// One episode: its number, title, "En cours de lecture" when it is where
// the work resumes, the "Marquer comme vu" button (plain list, signed in)
// and a play mark. Tapping it plays the episode.
ItemDelegate {
    id: tile
    property string number
    property string episodeTitle
    property bool inProgress: false
    // What a screen reader says: number, title and progress.
    property string accessibleName: episodeTitle
    // In the remote-controlled list: lighter when focused, no mark button.
    property bool remote: false
    property bool markVisible: false
    signal play()
    signal markWatched()

    focusPolicy: Qt.StrongFocus
    padding: 0
    topInset: 0
    bottomInset: 0
    implicitHeight: Math.max(72, row.implicitHeight + 24)
    onClicked: tile.play()
    Accessible.role: Accessible.Button
    Accessible.name: tile.accessibleName

    background: Rectangle {
        radius: 12
        color: tile.remote && tile.activeFocus ? "#3A3A3E" : tile.hovered ? "#242427" : Theme.surface
        border.width: tile.activeFocus ? 2 : 0
        border.color: "white"
        Behavior on color { enabled: Motion.enabled; ColorAnimation { duration: Motion.highlight } }
    }

    contentItem: Item {
        implicitHeight: row.implicitHeight
        opacity: tile.enabled ? 1 : 0.5

        Row {
            id: row
            x: 16
            width: parent.width - 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16

            Text {
                objectName: "episodeNumber"
                width: 40
                anchors.verticalCenter: parent.verticalCenter
                text: tile.number
                color: Theme.primary
                font.pixelSize: 24
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
            }

            Column {
                width: row.width - 56 - trailing.width - 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "episodeTitle"
                    width: parent.width
                    text: tile.episodeTitle
                    color: Theme.text
                    font.pixelSize: 15
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "episodeProgress"
                    visible: tile.inProgress
                    text: "En cours de lecture"
                    color: tile.remote ? Theme.text : Theme.muted
                    font.pixelSize: 13
                    textFormat: Text.PlainText
                }
            }

            Row {
                id: trailing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Loader {
                    active: tile.markVisible && !tile.remote
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: IconButton {
                        objectName: "markEpisodeWatched"
                        iconName: "check_circle_outline"
                        tip: "Marquer comme vu"
                        onClicked: tile.markWatched()
                    }
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "play_circle_outline"
                    size: 28
                    color: Theme.text
                }
            }
        }
    }
}

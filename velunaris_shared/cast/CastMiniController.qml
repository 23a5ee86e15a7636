import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Cast

// A bar 68 high with the title on the TV, its position and play/pause; a
// tap anywhere else opens the remote screen.
Item {
    id: bar
    required property AppData appData
    // The system's bottom inset under the bar, covered by its colour; the
    // bar's content stays above it.
    property int bottomInset: 0

    visible: session.castVisible
    height: 68 + bottomInset

    CastSessionView {
        id: session
        store: bar.appData
    }

    // Raised above the content.
    SoftShadow {
        anchors.fill: panel
        radius: 0
        offsetY: -2
        blur: 10
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        color: Theme.surface

        MouseArea {
            anchors.fill: parent
            onClicked: session.openController()
            // The whole bar opens the remote screen.
            Accessible.role: Accessible.Button
            Accessible.name: session.title
            Accessible.description: session.statusLine
            Accessible.onPressAction: session.openController()
        }

        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 68
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 14

            Icon {
                name: "cast_connected"
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }

            Column {
                width: parent.width - 24 - 44 - 24 - 3 * parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3

                Text {
                    objectName: "castMiniTitle"
                    width: parent.width
                    text: session.title
                    color: Theme.text
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "castMiniStatus"
                    width: parent.width
                    text: session.statusLine
                    color: Theme.muted
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }

            Item {
                width: 44
                height: 44
                anchors.verticalCenter: parent.verticalCenter

                BusyIndicator {
                    objectName: "castMiniProgress"
                    visible: session.working
                    running: visible
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                }
                IconButton {
                    objectName: "castMiniPlayPause"
                    visible: !session.working
                    anchors.fill: parent
                    enabled: session.playPauseEnabled
                    iconName: session.paused ? "play_arrow" : "pause"
                    iconColor: enabled ? Theme.text : Theme.muted
                    tip: session.playPauseTip
                    onClicked: session.togglePlayback()
                }
            }

            Icon {
                name: "expand_less"
                color: Theme.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}

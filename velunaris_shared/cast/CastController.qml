import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Cast

// The remote screen of the TV session: a modal sheet from the bottom edge.
// Closing it never stops the TV.
Item {
    id: root
    required property DialogRequest request
    required property AppData store

    CastControllerState {
        id: cast
        store: root.store
        request: root.request
        onCloseRequested: sheet.close()
    }

    Popup {
        id: sheet
        objectName: "castController"
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        Material.theme: Material.Dark
        Material.foreground: Theme.text
        Material.accent: Theme.primary
        Material.primary: Theme.primary
        width: Math.min(parent.width, 640)
        height: Math.min(column.childrenRect.height + 16 + column.bottomMargin, parent.height - 24)
        x: (parent.width - width) / 2
        y: parent.height - height
        padding: 0
        topPadding: 0
        bottomPadding: 0
        onClosed: root.request.dismiss()
        Component.onCompleted: open()

        enter: Transition {
            NumberAnimation { property: "y"; from: sheet.parent.height; to: sheet.parent.height - sheet.height; duration: Motion.page; easing.type: Easing.OutCubic }
        }
        exit: Transition {
            NumberAnimation { property: "y"; to: sheet.parent.height; duration: Motion.page; easing.type: Easing.InCubic }
        }

        background: Rectangle {
            color: Theme.surface
            radius: 20
            // Square bottom corners: the sheet sits on the window's edge.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }
        }
        Overlay.modal: Rectangle {
            color: "#99000000"
        }

        contentItem: Flickable {
            id: body
            implicitHeight: column.childrenRect.height + 16 + column.bottomMargin
            contentHeight: column.childrenRect.height + 16 + column.bottomMargin
            contentWidth: width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Keys.onBackPressed: cast.close()
            // The sheet as a screen reader names it.
            Accessible.role: Accessible.Pane
            Accessible.name: "Télécommande de la TV"

            Column {
                id: column
                // Grows with the on-screen keyboard, and keeps clear of the
                // system's bottom inset under the sheet.
                readonly property real bottomMargin: Math.max(Qt.inputMethod.keyboardRectangle.height, root.store.safeAreaBottom) + 24
                x: 22
                y: 16
                width: body.width - 44
                spacing: 12

                // 1. Header.
                Row {
                    width: parent.width
                    spacing: 12
                    Icon {
                        name: "cast_connected"
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "castControllerDevice"
                        width: parent.width - 24 - 44 - 2 * parent.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        text: cast.device
                        color: Theme.text
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    IconButton {
                        objectName: "castControllerClose"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        tip: "Fermer la télécommande"
                        onClicked: cast.close()
                    }
                }

                // 2, 3. What plays.
                Text {
                    objectName: "castControllerTitle"
                    width: parent.width
                    text: cast.title
                    color: Theme.text
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "castControllerEpisode"
                    visible: cast.episodeTitle !== ""
                    width: parent.width
                    text: cast.episodeTitle
                    color: Theme.text
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                // 4 to 8. Notes.
                Text {
                    width: parent.width
                    text: "La vidéo joue sur la TV uniquement. Fermer cette télécommande ou quitter l’app ne l’arrête pas."
                    color: Theme.muted
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "castControllerReconnecting"
                    visible: cast.reconnecting
                    width: parent.width
                    text: "Reconnexion… Vérifie le Wi-Fi. La lecture TV peut continuer pendant la reconnexion."
                    color: Theme.text
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                ProgressBar {
                    objectName: "castControllerProgress"
                    visible: cast.progressVisible
                    width: parent.width
                    indeterminate: true
                }
                Text {
                    objectName: "castControllerPreparing"
                    visible: cast.preparing
                    width: parent.width
                    text: "Préparation de la position sur la TV…"
                    color: Theme.text
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "castControllerError"
                    visible: cast.errorMessage !== ""
                    width: parent.width
                    text: cast.errorMessage
                    color: "#FFB74D"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                // 9, 10. Position.
                Slider {
                    id: slider
                    objectName: "castControllerSlider"
                    width: parent.width
                    from: 0
                    to: cast.sliderMaximum
                    value: cast.sliderValue
                    enabled: cast.sliderEnabled
                    // Seeks come from the buttons on the keyboard; the slider is for the finger.
                    focusPolicy: Qt.NoFocus
                    onMoved: cast.drag(value)
                    Accessible.name: "Position de lecture"
                    Accessible.description: cast.positionSpoken
                    onPressedChanged: if (!pressed) cast.endDrag(value)
                }
                Item {
                    width: parent.width
                    height: positionText.implicitHeight
                    Text {
                        id: positionText
                        objectName: "castControllerPosition"
                        text: cast.positionClock
                        color: Theme.text
                        font.pixelSize: 13
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "castControllerDuration"
                        anchors.right: parent.right
                        text: cast.durationClock
                        color: Theme.muted
                        font.pixelSize: 13
                        textFormat: Text.PlainText
                    }
                }

                // 11. Transport.
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 18
                    IconButton {
                        objectName: "castControllerRewind"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "replay_10"
                        tip: "Reculer de 10 secondes"
                        enabled: cast.seekEnabled
                        iconColor: enabled ? Theme.text : Theme.muted
                        onClicked: cast.rewind()
                    }
                    IconButton {
                        id: playPause
                        objectName: "castControllerPlayPause"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 68
                        implicitHeight: 68
                        iconName: cast.paused ? "play_arrow" : "pause"
                        tip: cast.playPauseTip
                        enabled: cast.controlsEnabled
                        iconColor: enabled ? Theme.text : Theme.muted
                        contentItem: Icon {
                            name: playPause.iconName
                            size: 48
                            color: playPause.iconColor
                        }
                        onClicked: cast.togglePlayback()
                    }
                    IconButton {
                        objectName: "castControllerForward"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "forward_10"
                        tip: "Avancer de 10 secondes"
                        enabled: cast.seekEnabled
                        iconColor: enabled ? Theme.text : Theme.muted
                        onClicked: cast.forward()
                    }
                    IconButton {
                        objectName: "castControllerPrecise"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "schedule"
                        tip: "Position précise"
                        enabled: cast.seekEnabled
                        iconColor: enabled ? Theme.text : Theme.muted
                        onClicked: cast.askPosition()
                    }
                }

                // While the TV shows a segment's prompt.
                FilledButton {
                    objectName: "castControllerSkip"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: cast.skipVisible
                    text: "Passer"
                    iconName: "skip_next"
                    Accessible.description: cast.skipPrompt
                    onClicked: cast.skip()
                }

                // 12. Tracks; each field is made anew when its current index changes.
                Repeater {
                    model: cast.audioChoices.length > 0 ? [cast.audioKey] : []
                    delegate: CastTrackField {
                        objectName: "castControllerAudio"
                        width: column.width
                        label: "Audio sur la TV"
                        choices: cast.audioChoices
                        selectedRow: cast.audioRow
                        enabled: cast.controlsEnabled
                        onChosen: (row) => cast.chooseAudio(row)
                    }
                }
                Repeater {
                    model: cast.subtitleChoices.length > 1 ? [cast.subtitleKey] : []
                    delegate: CastTrackField {
                        objectName: "castControllerSubtitles"
                        width: column.width
                        label: "Sous-titres sur la TV"
                        choices: cast.subtitleChoices
                        selectedRow: cast.subtitleRow
                        enabled: cast.controlsEnabled
                        onChosen: (row) => cast.chooseSubtitle(row)
                    }
                }

                // 13. Leaving.
                Flow {
                    width: parent.width
                    spacing: 10
                    OutlinedButton {
                        objectName: "castControllerDisconnect"
                        text: "Déconnecter sans arrêter"
                        iconName: "link_off"
                        enabled: cast.leaveEnabled
                        onClicked: cast.disconnect()
                    }
                    OutlinedButton {
                        objectName: "castControllerStop"
                        text: "Arrêter sur la TV"
                        iconName: "stop"
                        enabled: cast.leaveEnabled
                        onClicked: cast.stop()
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Playback

// The countdown before the next episode: "Annuler" (focused when it opens)
// or "Lancer maintenant"; at the end of the countdown the next episode
// starts by itself. Shown by the dialog host for the play flow.
Item {
    id: root
    required property DialogRequest request
    required property string label

    NextEpisodeDialogState {
        id: dialogState
        request: root.request
        label: root.label
        onCloseRequested: dialog.close()
    }

    Dialog {
        id: dialog
        objectName: "nextEpisodeDialog"
        // For screen readers: the header below draws it.
        title: "Épisode suivant"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        padding: 24
        topPadding: 8
        onClosed: dialogState.dismiss()
        onOpened: cancelButton.forceActiveFocus(Qt.PopupFocusReason)
        Component.onCompleted: open()

        // Drawn without the style's elevation effect, which not every
        // renderer supports.
        background: Rectangle {
            color: Theme.surface
            radius: 16
            border.width: 1
            border.color: Theme.divider
        }
        Overlay.modal: Rectangle {
            color: "#99000000"
        }

        header: Text {
            text: "Épisode suivant"
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            leftPadding: 24
            topPadding: 22
            bottomPadding: 8
        }

        contentItem: Text {
            objectName: "nextEpisodeBody"
            // The countdown, read again as it changes.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: Math.min(480, root.width - 96)
            text: dialogState.body
            color: Theme.text
            font.pixelSize: 16
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        footer: Item {
            implicitHeight: actions.implicitHeight + 24
            implicitWidth: actions.implicitWidth + 48

            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                spacing: 8

                Button {
                    id: cancelButton
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "nextEpisodeCancel"
                    text: "Annuler"
                    flat: true
                    focus: true
                    focusPolicy: Qt.StrongFocus
                    font.capitalization: Font.MixedCase
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    topInset: 0
                    bottomInset: 0
                    leftPadding: 20
                    rightPadding: 20
                    anchors.verticalCenter: parent.verticalCenter
                    // The focus is visible from a sofa: a white ring, as on
                    // the filled button.
                    contentItem: Text {
                        text: cancelButton.text
                        font: cancelButton.font
                        color: Theme.primary
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 46
                        radius: 9
                        color: cancelButton.hovered || cancelButton.activeFocus ? "#1FFFFFFF" : "transparent"
                        border.width: cancelButton.activeFocus ? 3 : 0
                        border.color: "white"
                    }
                    onClicked: dialogState.refuse()
                    Keys.onBackPressed: dialogState.dismiss()
                    KeyNavigation.right: startButton
                }
                FilledButton {
                    id: startButton
                    objectName: "nextEpisodeStart"
                    text: "Lancer maintenant"
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.accept()
                    Keys.onBackPressed: dialogState.dismiss()
                    KeyNavigation.left: cancelButton
                }
            }
        }
    }
}

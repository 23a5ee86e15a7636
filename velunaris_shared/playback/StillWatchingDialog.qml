import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Playback

// Asked in place of the countdown once episodes have followed one another
// with nobody at the keys: "Continuer" (focused when it opens) starts the
// next episode, "Arrêter" or a minute without an answer ends the chain.
// Shown by the dialog host for the play flow.
Item {
    id: root
    required property DialogRequest request
    required property string label

    StillWatchingDialogState {
        id: dialogState
        request: root.request
        onCloseRequested: dialog.close()
    }

    Dialog {
        id: dialog
        objectName: "stillWatchingDialog"
        // For screen readers: the header below draws it.
        title: "Vous regardez toujours ?"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        padding: 24
        topPadding: 8
        onClosed: dialogState.dismiss()
        onOpened: startButton.forceActiveFocus(Qt.PopupFocusReason)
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
            text: "Vous regardez toujours ?"
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            leftPadding: 24
            topPadding: 22
            bottomPadding: 8
        }

        contentItem: Text {
            objectName: "stillWatchingBody"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: Math.min(480, root.width - 96)
            // The episode that would follow.
            text: root.label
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
                    id: stopButton
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "stillWatchingStop"
                    text: "Arrêter"
                    flat: true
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
                        text: stopButton.text
                        font: stopButton.font
                        color: Theme.primary
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 46
                        radius: 9
                        color: stopButton.hovered || stopButton.activeFocus ? "#1FFFFFFF" : "transparent"
                        border.width: stopButton.activeFocus ? 3 : 0
                        border.color: "white"
                    }
                    onClicked: dialogState.refuse()
                    Keys.onBackPressed: dialogState.dismiss()
                    KeyNavigation.right: startButton
                }
                FilledButton {
                    id: startButton
                    objectName: "stillWatchingContinue"
                    text: "Continuer"
                    focus: true
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.accept()
                    Keys.onBackPressed: dialogState.dismiss()
                    KeyNavigation.left: stopButton
                }
            }
        }
    }
}

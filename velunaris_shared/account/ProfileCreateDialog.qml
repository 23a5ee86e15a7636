import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Account

// "Créer un profil": a name of at most 40 symbols, with a counter. Answers
// the trimmed name, or nothing when cancelled.
Item {
    id: root
    required property DialogRequest request

    ProfileCreateDialogState {
        id: dialogState
        request: root.request
        onCloseRequested: dialog.close()
    }

    Dialog {
        id: dialog
        objectName: "profileCreateDialog"
        // For screen readers: the header below draws it.
        title: "Créer un profil"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        padding: 24
        topPadding: 8
        onClosed: dialogState.cancel()
        onOpened: field.forceActiveFocus()
        Component.onCompleted: open()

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
            text: "Créer un profil"
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            leftPadding: 24
            topPadding: 22
            bottomPadding: 8
        }

        contentItem: Column {
            spacing: 6
            Keys.onBackPressed: dialogState.cancel()

            Text {
                text: "Prénom ou pseudo"
                color: Theme.muted
                font.pixelSize: 13
                textFormat: Text.PlainText
            }
            TextField {
                id: field
                objectName: "profileNameField"
                width: Math.min(420, root.width - 96)
                focus: true
                text: dialogState.text
                color: Theme.text
                font.pixelSize: 16
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 12
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: "Prénom ou pseudo"
                Accessible.description: dialogState.counter
                background: Rectangle {
                    radius: 10
                    color: Theme.field
                    border.width: field.activeFocus ? 2 : 0
                    border.color: Theme.primary
                }
                onTextEdited: dialogState.text = text
                onAccepted: dialogState.accept()
                Keys.onDownPressed: createButton.forceActiveFocus(Qt.TabFocusReason)
            }
            Text {
                objectName: "profileNameCounter"
                width: field.width
                horizontalAlignment: Text.AlignRight
                text: dialogState.counter
                color: Theme.muted
                font.pixelSize: 12
                textFormat: Text.PlainText
            }
        }

        footer: Item {
            implicitHeight: actions.implicitHeight + 24
            implicitWidth: actions.implicitWidth + 48
            Keys.onBackPressed: dialogState.cancel()

            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                spacing: 8

                Button {
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "profileCreateCancel"
                    text: "Annuler"
                    flat: true
                    font.capitalization: Font.MixedCase
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.cancel()
                    Keys.onUpPressed: field.forceActiveFocus(Qt.TabFocusReason)
                }
                FilledButton {
                    id: createButton
                    objectName: "profileCreateConfirm"
                    text: "Créer"
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.accept()
                    Keys.onUpPressed: field.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Home

// The search dialog of the wide desktop and television layouts: a field and
// "Annuler", "Effacer", "Rechercher". Shown by the dialog host, which hands
// its one answer to the home screen.
Item {
    id: root
    required property DialogRequest request
    required property string initialQuery

    TvSearchDialogState {
        id: dialogState
        request: root.request
        initialQuery: root.initialQuery
        onCloseRequested: dialog.close()
    }

    Dialog {
        id: dialog
        objectName: "tvSearchDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        title: "Rechercher"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        padding: 24
        topPadding: 8
        onClosed: dialogState.cancel()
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
            text: "Rechercher"
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            leftPadding: 24
            topPadding: 22
            bottomPadding: 8
        }

        // The remote's back key closes without an answer, like escape.
        contentItem: Column {
            spacing: 10
            Keys.onBackPressed: dialogState.cancel()

            TextField {
                id: field
                objectName: "tvSearchField"
                width: 560
                focus: true
                text: dialogState.text
                placeholderText: "Un film, une série…"
                placeholderTextColor: Theme.muted
                color: Theme.text
                font.pixelSize: 16
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 12
                // Focus shows as a lighter fill: text fields have no border line.
                background: Rectangle {
                    radius: 10
                    color: field.activeFocus ? Theme.chipSelected : Theme.field
                }
                EnterKey.type: Qt.EnterKeySearch
                Accessible.name: "Rechercher un film ou une série"
                onTextEdited: dialogState.text = text
                onAccepted: dialogState.submit()
                Keys.onDownPressed: submitButton.forceActiveFocus(Qt.TabFocusReason)
            }

            Text {
                objectName: "tvSearchHint"
                text: "↓ Valider · Retour pour fermer"
                color: Theme.muted
                font.pixelSize: 13
                textFormat: Text.PlainText
            }
        }

        footer: Item {
            implicitHeight: actions.implicitHeight + 24
            Keys.onBackPressed: dialogState.cancel()
            implicitWidth: actions.implicitWidth + 48

            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                spacing: 8

                Button {
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "tvSearchCancel"
                    text: "Annuler"
                    flat: true
                    font.capitalization: Font.MixedCase
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.cancel()
                }
                Button {
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "tvSearchClear"
                    text: "Effacer"
                    flat: true
                    font.capitalization: Font.MixedCase
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.clear()
                }
                FilledButton {
                    id: submitButton
                    objectName: "tvSearchSubmit"
                    text: "Rechercher"
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: dialogState.submit()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Cast

// "Aller à une position": a clock text checked against the media's
// duration; answers with seconds, or nothing for "Annuler".
Item {
    id: root
    required property DialogRequest request
    required property string initialText
    required property real duration

    CastPositionDialogState {
        id: position
        request: root.request
        duration: root.duration
        text: root.initialText
        // A refused value: the field keeps the keys, whatever took the
        // focus to refuse it (a click on "Valider").
        onRefused: field.forceActiveFocus()
    }

    SheetDialog {
        id: dialog
        objectName: "castPositionDialog"
        heading: "Aller à une position"
        width: Math.min(Math.max(implicitWidth, 360), parent.width - 48)
        onClosed: position.cancel()
        onOpened: field.forceActiveFocus()

        contentItem: Column {
            spacing: 6
            Keys.onBackPressed: position.cancel()

            Text {
                text: "hh:mm:ss ou mm:ss"
                color: Theme.muted
                font.pixelSize: 13
                textFormat: Text.PlainText
            }
            TextField {
                id: field
                objectName: "castPositionField"
                width: parent.width
                focus: true
                text: position.text
                color: Theme.text
                font.pixelSize: 16
                inputMethodHints: Qt.ImhPreferNumbers
                Accessible.name: "Position"
                Accessible.description: position.errorText !== "" ? position.errorText : "hh:mm:ss ou mm:ss"
                onTextEdited: position.text = text
                onAccepted: position.submit()
            }
            Text {
                objectName: "castPositionError"
                visible: position.errorText !== ""
                width: parent.width
                text: position.errorText
                color: "#FFB74D"
                font.pixelSize: 12
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }

        footer: Item {
            implicitHeight: actions.implicitHeight + 24
            implicitWidth: actions.implicitWidth + 48

            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 8

                Button {
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "castPositionCancel"
                    text: "Annuler"
                    flat: true
                    font.capitalization: Font.MixedCase
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: position.cancel()
                }
                FilledButton {
                    objectName: "castPositionSubmit"
                    text: "Valider"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: position.submit()
                }
            }
        }
    }
}

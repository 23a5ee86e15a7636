import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Cast

// "Arrêter la lecture sur la TV ?": answers true for "Arrêter", false for
// "Annuler"; back, escape or a click outside answer nothing.
Item {
    id: root
    required property DialogRequest request

    SheetDialog {
        id: dialog
        objectName: "castStopDialog"
        heading: "Arrêter la lecture sur la TV ?"
        width: Math.min(Math.max(implicitWidth, 360), parent.width - 48)
        onClosed: root.request.dismiss()
        onOpened: cancelButton.forceActiveFocus()

        contentItem: Item {
            implicitHeight: 4
            Keys.onBackPressed: root.request.dismiss()
        }

        footer: Item {
            implicitHeight: actions.implicitHeight + 24
            implicitWidth: actions.implicitWidth + 48
            Keys.onBackPressed: root.request.dismiss()

            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 8

                Button {
                    id: cancelButton
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "castStopCancel"
                    text: "Annuler"
                    flat: true
                    font.capitalization: Font.MixedCase
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: root.request.answer(false)
                    Keys.onReturnPressed: root.request.answer(false)
                    Keys.onEnterPressed: root.request.answer(false)
                    Keys.onRightPressed: confirmButton.forceActiveFocus(Qt.TabFocusReason)
                }
                FilledButton {
                    id: confirmButton
                    objectName: "castStopConfirm"
                    text: "Arrêter"
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: root.request.answer(true)
                    Keys.onReturnPressed: root.request.answer(true)
                    Keys.onEnterPressed: root.request.answer(true)
                    Keys.onLeftPressed: cancelButton.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }
    }
}

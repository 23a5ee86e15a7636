import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Detail

// "Retirer cette progression ?": answers true for "Retirer"; "Annuler",
// back, escape or a click outside answer nothing.
Item {
    id: root
    required property DialogRequest request
    required property string message

    Dialog {
        id: dialog
        objectName: "progressRemoveDialog"
        // For screen readers: the header below draws it.
        title: "Retirer cette progression ?"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(Math.max(implicitWidth, 380), parent.width - 48)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        padding: 24
        topPadding: 8
        onClosed: root.request.dismiss()
        onOpened: cancelButton.forceActiveFocus()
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
            text: "Retirer cette progression ?"
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
            bottomPadding: 8
        }

        contentItem: Text {
            objectName: "progressRemoveText"
            text: root.message
            color: Theme.text
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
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
                anchors.top: parent.top
                spacing: 8

                Button {
                    id: cancelButton
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    objectName: "progressRemoveCancel"
                    text: "Annuler"
                    flat: true
                    font.capitalization: Font.MixedCase
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: root.request.dismiss()
                    Keys.onRightPressed: confirmButton.forceActiveFocus(Qt.TabFocusReason)
                }
                FilledButton {
                    id: confirmButton
                    objectName: "progressRemoveConfirm"
                    text: "Retirer"
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: root.request.answer(true)
                    Keys.onLeftPressed: cancelButton.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }
    }
}

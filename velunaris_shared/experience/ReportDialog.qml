import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Experience

// "Signaler un problème": what the report holds, then one choice per kind
// of problem; answers with the kind's key, or nothing for "Annuler".
Item {
    id: root
    required property DialogRequest request

    ReportDialogState {
        id: report
        request: root.request
        onCloseRequested: dialog.close()
    }

    SheetDialog {
        id: dialog
        objectName: "reportDialog"
        heading: "Signaler un problème"
        width: Math.min(420, parent ? parent.width - 32 : 420)
        onClosed: report.cancel()

        contentItem: Column {
            spacing: 4
            Keys.onBackPressed: report.cancel()

            Text {
                objectName: "reportExplanation"
                width: parent.width
                text: "Envoi volontaire : version, titre concerné et mesures du lecteur disponibles. Aucun lien vidéo, mot de passe ni jeton de connexion."
                color: Theme.muted
                font.pixelSize: 13
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                bottomPadding: 8
            }

            Repeater {
                model: report.kinds
                delegate: ItemDelegate {
                    id: option
                    required property int index
                    required property var modelData
                    objectName: "reportKind-" + modelData.key
                    width: parent.width
                    focus: index === 0
                    focusPolicy: Qt.StrongFocus
                    leftPadding: 12
                    onClicked: report.choose(modelData.key)
                    Accessible.name: modelData.text
                    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    background: Rectangle {
                        radius: 10
                        color: option.down ? "#33FFFFFF" : option.hovered || option.activeFocus ? "#1FFFFFFF" : "transparent"
                        border.width: option.activeFocus ? 2 : 0
                        border.color: "white"
                    }
                    contentItem: Text {
                        text: option.modelData.text
                        color: Theme.text
                        font.pixelSize: 15
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        footer: Item {
            implicitHeight: cancelButton.implicitHeight + 24
            Keys.onBackPressed: report.cancel()
            DialogTextButton {
                id: cancelButton
                objectName: "reportCancel"
                text: "Annuler"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                onClicked: report.cancel()
                Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
        }
    }
}

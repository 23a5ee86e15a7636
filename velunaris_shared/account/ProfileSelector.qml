import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Account

// "Qui regarde ?": one chip per profile (the selected one marked), then
// "Nouveau profil", which opens the creation dialog.
Column {
    id: selector
    required property AppData appData

    spacing: 12

    ProfileSelectorState {
        id: selectorState
        store: selector.appData
    }

    Text {
        text: "Qui regarde ?"
        color: Theme.text
        font.pixelSize: 22
        font.weight: Font.Bold
        textFormat: Text.PlainText
    }

    Flow {
        objectName: "profileChips"
        width: selector.width
        spacing: 10

        Repeater {
            model: selectorState.profiles
            AbstractButton {
                id: chip
                required property int index
                required property string name
                required property bool selected
                objectName: "profile-" + index
                enabled: selectorState.choosable
                focusPolicy: Qt.StrongFocus
                implicitHeight: 40
                implicitWidth: chipRow.implicitWidth + 32
                onClicked: selectorState.choose(index)
                Accessible.role: Accessible.Button
                Accessible.name: name
                Accessible.selectable: true
                Accessible.selected: selected
                background: Rectangle {
                    radius: 10
                    color: chip.selected ? Theme.chipSelected : chip.hovered || chip.activeFocus ? "#2A2A2E" : Theme.chip
                    border.width: chip.activeFocus ? 2 : 1
                    border.color: chip.activeFocus ? "white" : chip.selected ? Theme.primary : "#33FFFFFF"
                    opacity: chip.enabled ? 1 : 0.5
                }
                contentItem: Item {
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        Icon {
                            visible: chip.selected
                            name: "check"
                            size: 18
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: chip.name
                            color: Theme.text
                            font.pixelSize: 14
                            font.weight: chip.selected ? Font.DemiBold : Font.Normal
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }

        AbstractButton {
            id: addChip
            objectName: "profileCreate"
            focusPolicy: Qt.StrongFocus
            implicitHeight: 40
            implicitWidth: addRow.implicitWidth + 28
            onClicked: selectorState.createProfile()
            Accessible.role: Accessible.Button
            Accessible.name: "Nouveau profil"
            background: Rectangle {
                radius: 10
                color: addChip.hovered || addChip.activeFocus ? "#2A2A2E" : "transparent"
                border.width: addChip.activeFocus ? 2 : 1
                border.color: addChip.activeFocus ? "white" : "#33FFFFFF"
            }
            contentItem: Item {
                Row {
                    id: addRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        name: "add"
                        size: 18
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: "Nouveau profil"
                        color: Theme.text
                        font.pixelSize: 14
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    Text {
        width: selector.width
        text: "Chaque profil a sa liste, son historique et ses préférences. Le profil Principal garde tes données existantes."
        color: Theme.muted
        font.pixelSize: 13
        lineHeight: 1.4
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}

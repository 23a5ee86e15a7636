import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Account

// One playback preference: its label above a drop-down list of its choices,
// in a rounded box. The choice goes to the page state, which saves it.
Item {
    id: row
    required property AccountPageState pageState
    required property int index
    required property string label
    required property var choices
    required property int current
    property alias combo: combo

    implicitHeight: box.height + 10

    Rectangle {
        id: box
        width: parent.width
        height: content.implicitHeight + 10
        radius: 14
        color: Theme.surface

        Column {
            id: content
            x: 16
            y: 5
            width: parent.width - 32
            spacing: 0

            Text {
                topPadding: 7
                text: row.label
                color: Theme.muted
                font.pixelSize: 13
                textFormat: Text.PlainText
            }
            DropDown {
                id: combo
                objectName: "preference-" + row.index
                width: parent.width
                font.capitalization: Font.MixedCase
                font.pixelSize: 15
                model: row.choices
                currentIndex: row.current
                // What the store holds, whatever was last picked: a save
                // that failed shows the old value again.
                displayText: row.choices[row.current]
                focusPolicy: Qt.StrongFocus
                topInset: 0
                bottomInset: 0
                leftPadding: 0
                implicitHeight: 40
                onActivated: (chosen) => row.pageState.choosePreference(row.index, chosen)
                Accessible.name: row.label + " : " + displayText
                // On a television, up and down move between rows instead of
                // changing the choice.
                closedArrows: (key) => row.pageState.arrowKey(combo, key)
                background: Rectangle {
                    implicitHeight: 40
                    radius: 8
                    color: combo.hovered || combo.activeFocus ? "#14FFFFFF" : "transparent"
                    border.width: combo.activeFocus ? 2 : 0
                    border.color: "white"
                }
            }
        }
    }
}

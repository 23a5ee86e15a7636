import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Cast

// A labelled drop-down of the remote screen's audio or subtitle tracks.
Column {
    id: field
    property string label
    property var choices: []
    property int selectedRow: -1
    signal chosen(int row)

    spacing: 4

    Text {
        text: field.label
        color: Theme.muted
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
    DropDown {
        id: combo
        objectName: field.objectName + "Box"
        width: field.width
        font.capitalization: Font.MixedCase
        font.pixelSize: 15
        model: field.choices
        textRole: "text"
        valueRole: "value"
        currentIndex: field.selectedRow
        focusPolicy: Qt.StrongFocus
        onActivated: (row) => field.chosen(row)
        Accessible.name: field.label + " : " + displayText
        topInset: 0
        bottomInset: 0
        implicitHeight: 44
        background: Rectangle {
            radius: 8
            color: combo.hovered || combo.activeFocus ? Theme.chipSelected : Theme.field
            border.width: combo.activeFocus ? 2 : 0
            border.color: "white"
        }
        delegate: ItemDelegate {
            required property int index
            required property var modelData
            width: combo.width
            highlighted: combo.highlightedIndex === index
            Accessible.name: modelData.text
            contentItem: Text {
                text: modelData.text
                color: Theme.text
                font: combo.font
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}

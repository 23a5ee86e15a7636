import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// A selectable chip: FF1C1C1E, FF3A3A3E when selected, corner radius 8.
Button {
    id: chip
    Accessible.name: text
    property bool selected: false

    checkable: false
    font.capitalization: Font.MixedCase
    font.pixelSize: 13
    font.weight: Font.DemiBold
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    leftPadding: selected ? 10 : 14
    rightPadding: 14
    topPadding: 9
    bottomPadding: 9
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: Row {
        spacing: 6
        Icon {
            visible: chip.selected
            name: "check"
            size: 16
            color: Theme.text
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.text
            font: chip.font
            color: chip.selected ? Theme.text : "#D0D0D4"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: 36
        radius: 8
        color: chip.selected ? Theme.chipSelected : chip.hovered ? "#26262A" : Theme.chip
        border.width: chip.activeFocus ? 2 : 0
        border.color: "white"
    }
}

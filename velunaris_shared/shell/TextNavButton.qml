import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// A text button of the wide header; selected: light background, dark text.
Button {
    id: button
    property bool selected: false
    property string iconName

    flat: true
    font.capitalization: Font.MixedCase
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    font.pixelSize: 14
    font.weight: Font.DemiBold
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected

    contentItem: Row {
        spacing: 6
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 20
            color: button.selected ? Theme.background : Theme.text
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.selected ? Theme.background : button.iconName !== "" ? Theme.text : Theme.muted
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: 38
        radius: 19
        color: button.selected ? Theme.text : button.hovered || button.activeFocus ? "#1FFFFFFF" : "transparent"
        // On the selected entry's light background the ring is blue.
        border.width: button.activeFocus ? (button.selected ? 3 : 2) : 0
        border.color: button.selected ? Theme.primary : "white"
    }
}

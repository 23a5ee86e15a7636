import QtQuick
import QtQuick.Controls
import Velunaris

// An outlined button (corner radius 9) with an optional leading icon.
Button {
    id: button
    property string iconName

    font.capitalization: Font.MixedCase
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    font.pixelSize: 15
    font.weight: Font.DemiBold
    leftPadding: iconName !== "" ? 16 : 20
    rightPadding: 20
    topPadding: 11
    bottomPadding: 11
    focusPolicy: Qt.StrongFocus

    contentItem: Row {
        spacing: 8
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 20
            color: button.enabled ? Theme.primary : Theme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.enabled ? Theme.text : Theme.muted
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: 44
        radius: 9
        color: button.down ? "#33FFFFFF" : button.hovered || button.activeFocus ? "#14FFFFFF" : "transparent"
        border.width: button.activeFocus ? 3 : 1
        border.color: button.activeFocus ? "white" : "#55FFFFFF"
    }
}

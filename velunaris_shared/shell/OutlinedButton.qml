import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// An outlined button: translucent white background, white text and icon,
// corner radius 9, at least 48 by 46.
Button {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: text
    property string iconName
    property color iconColor: "white"

    font.capitalization: Font.MixedCase
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    font.pixelSize: 14
    font.weight: Font.DemiBold
    leftPadding: iconName !== "" ? 14 : 18
    rightPadding: 18
    topPadding: 12
    bottomPadding: 12
    focusPolicy: Qt.StrongFocus

    contentItem: Row {
        spacing: 8
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 20
            color: button.iconColor
            opacity: button.enabled ? 1 : 0.45
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: "white"
            opacity: button.enabled ? 1 : 0.45
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitWidth: 48
        implicitHeight: 46
        radius: 9
        color: button.down ? "#40FFFFFF" : button.hovered ? "#33FFFFFF" : "#25FFFFFF"
        border.width: button.visualFocus || button.activeFocus ? 2 : 0
        border.color: "white"
    }
}

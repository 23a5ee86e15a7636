import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// A filled button (corner radius 9) with an optional leading icon.
Button {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: text
    property string iconName

    font.capitalization: Font.MixedCase
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    font.pixelSize: 15
    font.weight: Font.DemiBold
    leftPadding: iconName !== "" ? 18 : 22
    rightPadding: 22
    topPadding: 12
    bottomPadding: 12

    contentItem: Row {
        spacing: 8
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 20
            color: Theme.onPrimary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: Theme.onPrimary
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: 46
        radius: 9
        color: button.down ? Qt.darker(Theme.primary, 1.15) : Theme.primary
        border.width: button.visualFocus || button.activeFocus ? 3 : 0
        border.color: "white"
    }
}

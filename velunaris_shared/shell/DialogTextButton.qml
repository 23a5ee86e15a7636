import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// A text button of a dialog's actions ("Fermer", "Annuler", "Plus tard"),
// with a visible focus ring for the remote.
Button {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: text
    flat: true
    focusPolicy: Qt.StrongFocus
    font.capitalization: Font.MixedCase
    font.pixelSize: 15
    font.weight: Font.DemiBold
    leftPadding: 16
    rightPadding: 16

    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.primary
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitHeight: 44
        radius: 9
        color: button.down ? "#33FFFFFF" : button.hovered || button.activeFocus ? "#1FFFFFFF" : "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: "white"
    }
}

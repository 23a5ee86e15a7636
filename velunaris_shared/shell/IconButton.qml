import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// A round icon button with a tooltip.
ToolButton {
    id: button
    property string iconName
    property string tip
    property color iconColor: Theme.text

    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    font.capitalization: Font.MixedCase
    // An icon says nothing to a screen reader: the tooltip names the button.
    Accessible.role: Accessible.Button
    Accessible.name: tip

    contentItem: Icon {
        name: button.iconName
        size: 24
        color: button.iconColor
    }

    background: Rectangle {
        radius: width / 2
        color: button.down ? "#33FFFFFF" : button.hovered || button.activeFocus ? "#1FFFFFFF" : "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: "white"
    }

    // A click puts the tooltip away until the pointer leaves, so that it
    // never covers what the click showed (a clock, a dialog's button).
    property bool tipPutAway: false
    onPressed: tipPutAway = true
    onHoveredChanged: if (!hovered) tipPutAway = false
    ToolTip.visible: tip !== "" && !tipPutAway && (hovered || visualFocus)
    ToolTip.text: tip
    ToolTip.delay: 500
}

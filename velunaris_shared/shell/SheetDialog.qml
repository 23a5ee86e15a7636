import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velunaris.Shell

// The frame of the interface's dialogs: a modal card over the current
// screen, with its title, drawn without the style's elevation effect (which
// not every renderer supports). Opens as soon as it is created; escape and a
// click outside close it.
Dialog {
    id: dialog
    property string heading

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.capitalization: Font.MixedCase
    // The window's dark theme, for the buttons of the dialog too.
    Material.theme: Material.Dark
    Material.foreground: Theme.text
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    padding: 24
    topPadding: 8
    bottomPadding: 8
    Component.onCompleted: open()
    // A dialog is named by its title, read before its first control (the
    // header below draws the title; this one is only for screen readers).
    title: heading

    background: Rectangle {
        color: Theme.surface
        radius: 16
        border.width: 1
        border.color: Theme.divider
    }
    Overlay.modal: Rectangle {
        color: "#99000000"
    }

    header: Text {
        text: dialog.heading
        color: Theme.text
        font.pixelSize: 22
        font.weight: Font.DemiBold
        textFormat: Text.PlainText
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
        bottomPadding: 8
        wrapMode: Text.Wrap
    }
}

import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Detail

// A synopsis folded to four lines, with a button to unfold it when the text
// is longer. Unfolding is forgotten when the text changes.
Column {
    id: synopsisBlock
    property string synopsis
    property bool expanded: false
    // Measured on the real layout: the text needs more than four lines.
    readonly property bool exceeds: measure.truncated

    onSynopsisChanged: expanded = false
    spacing: 6

    Text {
        id: measure
        visible: false
        width: synopsisBlock.width
        text: synopsisBlock.synopsis
        font: shown.font
        lineHeight: shown.lineHeight
        wrapMode: Text.Wrap
        maximumLineCount: 4
        textFormat: Text.PlainText
    }

    Text {
        id: shown
        objectName: "synopsisText"
        width: synopsisBlock.width
        text: synopsisBlock.synopsis
        color: Theme.muted
        font.pixelSize: 15
        lineHeight: 1.55
        wrapMode: Text.Wrap
        maximumLineCount: synopsisBlock.expanded ? 100000 : 4
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }

    Button {
        Accessible.role: Accessible.Button
        Accessible.name: text
        objectName: "synopsisToggle"
        visible: synopsisBlock.exceeds
        flat: true
        leftPadding: 0
        rightPadding: 8
        topInset: 0
        bottomInset: 0
        font.capitalization: Font.MixedCase
        font.pixelSize: 14
        font.weight: Font.DemiBold
        text: synopsisBlock.expanded ? "Réduire le synopsis" : "Lire la suite"
        onClicked: synopsisBlock.expanded = !synopsisBlock.expanded
        contentItem: Text {
            text: parent.text
            font: parent.font
            color: Theme.primary
            textFormat: Text.PlainText
        }
        background: Rectangle {
            color: "transparent"
            border.width: parent.activeFocus ? 2 : 0
            border.color: "white"
            radius: 6
        }
    }
}

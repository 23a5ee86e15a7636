import QtQuick
import QtQuick.Controls
import Velunaris.Shell

// A drop-down list that answers a remote as it answers a keyboard: OK
// (Return, Enter, select) or Space opens it, the arrows move in the open
// list, OK chooses, Back closes it without a change. While it is closed,
// the arrows go first to `closedArrows(key)` when the screen sets it (on a
// television they move the focus between rows), so that moving through a
// screen never changes a choice by accident.
ComboBox {
    id: dropDown
    // function (key) → whether the arrow was used; null: the list's own use.
    property var closedArrows: null
    // The key that opened the list: its release must not close it again.
    property int openingKey: 0

    focusPolicy: Qt.StrongFocus
    font.capitalization: Font.MixedCase

    Keys.onPressed: (event) => {
        if (dropDown.popup.visible)
            return;
        switch (event.key) {
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Select:
            dropDown.openingKey = event.key;
            dropDown.popup.open();
            event.accepted = true;
            return;
        case Qt.Key_Up:
        case Qt.Key_Down:
        case Qt.Key_Left:
        case Qt.Key_Right:
            if (dropDown.closedArrows)
                event.accepted = dropDown.closedArrows(event.key);
            return;
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === dropDown.openingKey) {
            event.accepted = true;
            if (!event.isAutoRepeat)
                dropDown.openingKey = 0;
        }
    }
}

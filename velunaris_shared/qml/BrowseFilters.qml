import QtQuick
import Velunaris

// The filter panel of the desktop grid (placeholder: the panel itself is
// built separately; it reads and sets the six filters of `homeState`).
Item {
    required property VelunarisHomeState homeState
    implicitHeight: 0
}

import QtQuick
import Velunaris.Tv

// A row or grid of tiles for the remote. `tile` is a component with
// `required property int index` and `required property var model`; it is
// created inside the tile's focus node ("tv-poster-" + index) on demand.
TvPosterCollectionState {
    id: collection
    property Component tile
    property var model: null

    view: horizontal ? row : grid
    clip: true

    // The views give their current item focus when they (re)build it; that
    // lands on the slot, which hands focus back to the collection's tile.
    Component {
        id: slot
        Item {
            id: slotItem
            required property int index
            required property var model
            width: collection.horizontal ? collection.itemExtent : grid.cellWidth - collection.spacing
            height: collection.horizontal ? row.height : collection.itemExtent
            onActiveFocusChanged: if (activeFocus) collection.restoreFocus()

            FocusScope {
                id: node
                objectName: "tv-poster-" + slotItem.index
                anchors.fill: parent
                activeFocusOnTab: true
                // The focus lands here first, then on the tile inside: both
                // are read as the tile (the models name their rows).
                Accessible.role: Accessible.Button
                Accessible.name: slotItem.model && slotItem.model.accessibleName !== undefined ? slotItem.model.accessibleName : ""
                onActiveFocusChanged: if (activeFocus) collection.tileFocused(slotItem.index, node)
                Component.onCompleted: {
                    collection.registerTile(slotItem.index, node)
                    collection.tile.createObject(node, { index: slotItem.index, model: slotItem.model, focus: true })
                }
            }
        }
    }

    ListView {
        id: row
        anchors.fill: parent
        visible: collection.horizontal
        orientation: ListView.Horizontal
        spacing: collection.spacing
        model: collection.horizontal ? (collection.model ? collection.model : collection.itemCount) : 0
        delegate: slot
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 0
        reuseItems: false
    }

    GridView {
        id: grid
        x: 0
        y: 0
        height: parent.height
        // One extra gap on the right so that exactly `columns` cells fit.
        width: parent.width + collection.spacing + 0.5
        visible: !collection.horizontal
        cellWidth: (collection.width + collection.spacing) / collection.columns
        cellHeight: collection.itemExtent + collection.spacing
        model: collection.horizontal ? 0 : (collection.model ? collection.model : collection.itemCount)
        delegate: slot
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 0
        reuseItems: false
    }
}

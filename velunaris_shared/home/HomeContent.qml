import QtQuick
import QtQuick.Controls
import Velunaris.Account
import Velunaris.Home
import Velunaris.Shell

// The content area: loading, account, discover page, grid or failure.
Item {
    id: content
    required property VelunarisHomeState homeState

    // The content's page (what a Loader's item would be). A new page is made
    // a few objects at a time between frames, out of sight, while the one on
    // screen stays; it then takes its place: making a whole page at once
    // held the interface up for several frames.
    FocusScope {
        id: view
        objectName: "contentLoader"
        anchors.fill: parent
        focus: true

        property Item item: null
        readonly property Component wanted: [loadingView, accountView, discoverView, gridView, failureView][content.homeState.contentView]
        property Component shown: null
        property var incubating: null

        onWantedChanged: make()
        Component.onCompleted: make()
        Component.onDestruction: incubating = null

        function make() {
            const component = wanted;
            if (component === shown) {
                // Back to the page on screen: the one being made is dropped.
                incubating = null;
                content.homeState.navigation.contentPending = false;
                return;
            }
            if (incubating && incubating.component === component)
                return;
            // The first page is made at once: there is nothing to show meanwhile.
            const incubator = component.incubateObject(nursery, { width: view.width, height: view.height },
                                                       item ? Qt.Asynchronous : Qt.Synchronous);
            const made = { component: component, incubator: incubator };
            incubating = made;
            content.homeState.navigation.contentPending = true;
            const finish = () => {
                const page = incubator.object;
                if (incubating !== made) {
                    if (page)
                        page.destroy();
                    return;
                }
                incubating = null;
                if (!page) {
                    content.homeState.navigation.contentPending = false;
                    return;
                }
                const previous = item;
                page.parent = view;
                page.width = Qt.binding(() => view.width);
                page.height = Qt.binding(() => view.height);
                shown = component;
                item = page;
                if (previous)
                    PageDisposal.dispose(previous);
                content.homeState.navigation.contentPending = false;
            };
            if (incubator.status === Component.Loading)
                incubator.onStatusChanged = (status) => finish();
            else
                finish();
        }
    }

    // Where a page is made, hidden until it is whole.
    Item {
        id: nursery
        anchors.fill: parent
        visible: false
    }

    Component {
        id: loadingView
        Item {
            objectName: "loadingView"
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }
    Component {
        id: accountView
        AccountPage {
            objectName: "accountView"
            appData: content.homeState.store
        }
    }
    Component {
        id: discoverView
        DiscoverPage {
            objectName: "discoverView"
            homeState: content.homeState
        }
    }
    Component {
        id: gridView
        Item {
            objectName: "gridView"
            // A new grid (scrolled to the top) for every entry. On the
            // desktop, where the search filters at every keystroke, a new
            // search text scrolls the same grid back to the top instead: a
            // new grid at every keystroke cost the interface several frames.
            Repeater {
                model: [content.homeState.television ? content.homeState.gridKey : "" + content.homeState.navigation.section]
                Loader {
                    required property string modelData
                    objectName: "grid:" + modelData
                    width: parent.width
                    height: parent.height
                    sourceComponent: content.homeState.television ? tvGrid : desktopGrid
                }
            }
        }
    }
    Component {
        id: desktopGrid
        Item {
            CatalogGrid {
                homeState: content.homeState
                availableWidth: parent.width
            }
        }
    }
    Component {
        id: tvGrid
        TvCatalogGrid {
            homeState: content.homeState
        }
    }
    Component {
        id: failureView
        FailurePanel {
            objectName: "failureView"
            homeState: content.homeState
        }
    }
}

import QtQuick
import QtQuick.Controls
import Velunaris.Account
import Velunaris.Home

// The content area: loading, account, discover page, grid or failure.
Item {
    id: content
    required property VelunarisHomeState homeState

    Loader {
        id: view
        objectName: "contentLoader"
        anchors.fill: parent
        focus: true
        sourceComponent: [loadingView, accountView, discoverView, gridView, failureView][content.homeState.contentView]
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

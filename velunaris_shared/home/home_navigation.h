#pragma once

// Navigation of the home screen: the current entry, the television side
// menu and the remote-control focus between side menu, header and content.
// Owned by the home state (its `navigation`), which rebuilds its content
// when `navigated` is emitted.

#include "navigation_entries.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <array>

namespace velunaris {

class HomeSearch;

class HomeNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by VelunarisHomeState")

    Q_PROPERTY(velunaris::NavigationEntries::Section section READ section NOTIFY sectionChanged)
    Q_PROPERTY(bool menuExpanded READ menuExpanded WRITE setMenuExpanded NOTIFY menuExpandedChanged)
    // Focus nodes registered by the screen.
    Q_PROPERTY(QQuickItem *searchFocus READ searchFocus WRITE setSearchFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *catalogScope READ catalogScope WRITE setCatalogScope NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *featureFocus READ featureFocus WRITE setFeatureFocus NOTIFY focusNodesChanged)
    // The content's next page is being made (a few objects at a time): the
    // focus enters the content once it shows.
    Q_PROPERTY(bool contentPending READ contentPending WRITE setContentPending NOTIFY contentPendingChanged)

public:
    // Navigating empties `search`'s text and filters.
    explicit HomeNavigation(HomeSearch *search, QObject *parent = nullptr);

    // The television layout: the remote's keys move the focus.
    void setTelevision(bool television) { m_television = television; }

    Section section() const { return m_section; }
    bool menuExpanded() const { return m_menuExpanded; }
    void setMenuExpanded(bool expanded);

    QQuickItem *searchFocus() const { return m_searchFocus; }
    void setSearchFocus(QQuickItem *item);
    QQuickItem *catalogScope() const { return m_catalogScope; }
    void setCatalogScope(QQuickItem *item);
    QQuickItem *featureFocus() const { return m_featureFocus; }
    void setFeatureFocus(QQuickItem *item);
    bool contentPending() const { return m_contentPending; }
    void setContentPending(bool pending);
    // Each side-menu entry registers its focus node when created.
    Q_INVOKABLE void registerMenuEntry(velunaris::NavigationEntries::Section section, QQuickItem *entry);
    // The side-menu entry of `section` ("menu-0" … "menu-4"), when shown.
    QQuickItem *menuFocus(Section section) const;

    // Switches entry: the search text and the filters are emptied (also
    // for the same entry); on television focus then enters the content.
    Q_INVOKABLE void navigate(velunaris::NavigationEntries::Section section);
    Q_INVOKABLE void enterContent();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void focusMenu();
    // Television back key: from the side menu the application closes; from
    // anywhere else focus returns to the side menu.
    Q_INVOKABLE void back();
    // Keys of a side-menu entry and of the television search button;
    // return whether the key was consumed.
    Q_INVOKABLE bool menuKey(velunaris::NavigationEntries::Section section, int key);
    Q_INVOKABLE bool searchKey(int key);
    // Arrow keys nobody handled: focus moves to the nearest element in
    // that direction (television).
    Q_INVOKABLE bool directionalKey(QQuickItem *root, int key);
    // The featured title's button took the focus: brings the top of its
    // banner to the top of the views around it.
    Q_INVOKABLE void featureFocused(QQuickItem *banner);

signals:
    void sectionChanged();
    void menuExpandedChanged();
    void focusNodesChanged();
    void contentPendingChanged();
    // A navigation happened: the content must be chosen again.
    void navigated();
    void closeApplicationRequested();

private:
    void give(QQuickItem *item);
    bool focusWithin(QQuickItem *scope) const;
    QCoro::Task<> enterContentAfterFrame();

    HomeSearch *m_search;
    bool m_television = false;
    Section m_section = Section::Discover;
    bool m_menuExpanded = true;
    bool m_contentPending = false;
    bool m_enterWhenShown = false; // the focus enters the page being made once it shows
    QPointer<QQuickItem> m_searchFocus;
    QPointer<QQuickItem> m_catalogScope;
    QPointer<QQuickItem> m_featureFocus;
    std::array<QPointer<QQuickItem>, kSectionCount> m_menuEntries;
};

} // namespace velunaris

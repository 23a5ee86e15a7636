#pragma once

// Remote-control focus of the detail page. The decisions — which element
// takes the focus when an arrow key leaves a section or a row, or when a
// jump button is pressed — are plain functions of what the page shows, so
// they are tested without a window. DetailNavigationSection is the wrapper
// that gives a group of controls an "up" and a "down" neighbour and keeps
// the focused element in sight.

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class DetailFocus;

// What the page shows, as far as focus moves depend on it.
struct DetailFocusFacts {
    bool television = false;
    // The record has seasons (the seasons row is shown).
    bool hasSeasons = false;
    // Episodes of the shown season.
    int episodeCount = 0;
    // The work has saga titles (the saga row is shown).
    bool hasSaga = false;
    // Version chips (0 when the work has fewer than 2 versions).
    int versionCount = 0;
    // The record's "cast" list is empty or absent.
    bool castEmpty = true;
    // The tile of the shown season in the seasons row (0 without seasons).
    int seasonTile = 0;

    // The episodes are in the remote-controlled list rather than the plain one.
    bool remoteEpisodes() const { return television || episodeCount > 12; }
};

// Sections of the page that have an "up" and a "down" neighbour.
enum class DetailSection { ActionRow, JumpBar, Versions, Cast };
// Remote-controlled rows of the page and the edge an arrow key leaves them by.
enum class DetailRow { Seasons, Episodes, Saga, Cast };
enum class DetailExit { Left, Up, Down };
// Buttons of the jump bar.
enum class DetailJump { Presentation, Episodes, Saga, Distribution };

// The page's focus operations.
enum class DetailOperation {
    None,
    FocusBack,
    FocusSections,
    FocusWatch,
    FocusAfterJumps,
    FocusAfterVersions,
    FocusSeasons,
    LeaveSeasonsDown,
    FocusCast,
    ShowSaga,
    FocusRelatedOrCast,
    FocusRelatedOrCastBeforeCast,
    FocusBeforeRelated,
    ScrollToSeasons,
    ScrollToCast,
};

// Where an operation finally puts the focus (or what it scrolls to).
struct DetailFocusTarget {
    enum Kind {
        None,
        Back,
        Sections,
        Watch,
        Version,       // chip `index`
        Season,        // the shown season's tile
        Episode,       // tile `index` of the remote episode list
        PlainEpisode,  // tile `index` of the plain episode list
        SagaPoster,    // the first saga poster (television)
        SagaHeading,   // scrolls the saga heading into view, focuses nothing
        CastCard,      // the first card of the cast row
        CastSection,   // the cast section itself
        SeasonsRow,    // scrolls the seasons row into view, focuses nothing
        CastHeading,   // scrolls the cast section into view, focuses nothing
    };
    Kind kind = None;
    int index = 0;

    bool operator==(const DetailFocusTarget &other) const { return kind == other.kind && index == other.index; }
};

// Arrow up or down leaving a section.
DetailOperation sectionExit(DetailSection section, bool up);
// An arrow key leaving a remote-controlled row at its edge.
DetailOperation rowExit(DetailRow row, DetailExit exit);
// A button of the jump bar.
DetailOperation jumpOperation(DetailJump jump, bool television);
// The element an operation focuses for what the page shows.
DetailFocusTarget resolveFocus(DetailOperation operation, const DetailFocusFacts &facts);

// Wraps a group of controls: arrow up and down (presses and auto-repeats)
// that the controls inside declined run the page's exits for `section`;
// when the focus enters the group, the focused element is scrolled into
// view after the next frame. Only while `active` (the television layout);
// otherwise every key passes on. Never takes the focus itself.
class DetailNavigationSection : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("detail_focus.h")
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(velunaris::DetailFocus *navigation READ navigation WRITE setNavigation NOTIFY navigationChanged)
    Q_PROPERTY(Section section READ section WRITE setSection NOTIFY sectionChanged)

public:
    enum Section { ActionRow, JumpBar, Versions, Cast };
    Q_ENUM(Section)

    explicit DetailNavigationSection(QQuickItem *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    DetailFocus *navigation() const;
    void setNavigation(DetailFocus *navigation);
    Section section() const { return m_section; }
    void setSection(Section section);

signals:
    void activeChanged();
    void navigationChanged();
    void sectionChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void focusMoved();
    QCoro::Task<> keepFocusInView();

    bool m_active = false;
    QPointer<DetailFocus> m_navigation;
    Section m_section = ActionRow;
    QMetaObject::Connection m_focusConnection;
};

// Scrolls `flickable` vertically to `offset` (clamped), easing out over
// `duration` ms, and completes when the scroll has ended (at once when
// `duration` is 0, or when another scroll takes over).
QCoro::Task<> scrollPageTo(QQuickItem *flickable, qreal offset, int duration);

} // namespace velunaris

#pragma once

// The detail page's remote-control focus: the focus nodes and views the
// screen registers, the controllers of its remote-controlled rows, and the
// focus moves. Which element a move lands on is decided by the pure
// functions of detail_navigation.h from what the page shows; this part
// carries the decision out (scrolling first where needed) and does nothing
// once the page is closed or covered.

#include "detail_navigation.h"
#include "tv_navigation.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace velunaris {

class DetailFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

    // Focus nodes and views registered by the screen.
    Q_PROPERTY(QQuickItem *watchFocus MEMBER m_watchFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *scrollView MEMBER m_scrollView NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *firstEpisodeFocus MEMBER m_firstEpisodeFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *seasonsAnchor MEMBER m_seasonsAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *episodesAnchor MEMBER m_episodesAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *sagaAnchor MEMBER m_sagaAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *castAnchor MEMBER m_castAnchor NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *backFocus MEMBER m_backFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *sectionsFocus MEMBER m_sectionsFocus NOTIFY focusNodesChanged)
    Q_PROPERTY(QQuickItem *distributionFocus MEMBER m_distributionFocus NOTIFY focusNodesChanged)
    // The page itself: focus moves wait until no dialog or other screen is
    // over it.
    Q_PROPERTY(QQuickItem *screen MEMBER m_screen NOTIFY focusNodesChanged)
    Q_PROPERTY(velunaris::TvPosterController *seasonsController READ seasonsController CONSTANT)
    Q_PROPERTY(velunaris::TvPosterController *episodesController READ episodesController CONSTANT)
    Q_PROPERTY(velunaris::TvPosterController *sagaController READ sagaController CONSTANT)
    Q_PROPERTY(velunaris::TvPosterController *castController READ castController CONSTANT)

public:
    // Remote-controlled rows, the edges arrow keys leave them by, and the
    // jump bar's buttons (see detail_navigation.h).
    enum Row { SeasonsRow, EpisodesRow, SagaRow, CastRow };
    Q_ENUM(Row)
    enum Exit { ExitLeft, ExitUp, ExitDown };
    Q_ENUM(Exit)
    enum Jump { JumpPresentation, JumpEpisodes, JumpSaga, JumpDistribution };
    Q_ENUM(Jump)

    explicit DetailFocus(QObject *parent = nullptr);

    // What the page shows, asked at each move.
    void setFacts(std::function<DetailFocusFacts()> facts) { m_facts = std::move(facts); }
    DetailFocusFacts facts() const { return m_facts ? m_facts() : DetailFocusFacts{}; }

    // Focus moves. Those that scroll first complete later and do nothing
    // once the page is closed or covered.
    Q_INVOKABLE void focusWatch();
    Q_INVOKABLE void focusSeasons();
    Q_INVOKABLE void focusEpisodes(int index = 0);
    Q_INVOKABLE void focusCast();
    Q_INVOKABLE void showSaga();
    Q_INVOKABLE void focusRelatedOrCast();
    Q_INVOKABLE void focusRelatedOrCastBeforeCast();
    Q_INVOKABLE void focusBeforeRelated();
    Q_INVOKABLE void focusAfterVersions();
    Q_INVOKABLE void focusAfterJumps();
    // An arrow key leaving a remote-controlled row at its edge.
    Q_INVOKABLE void leaveRow(velunaris::DetailFocus::Row row, velunaris::DetailFocus::Exit exit);
    // A jump bar button.
    Q_INVOKABLE void jump(velunaris::DetailFocus::Jump jump);
    // The page's own keys (presses and repeats that nothing inside took);
    // returns whether the key was handled.
    Q_INVOKABLE bool pageKey(int key);
    // The version chips ("detail-quality-" + index) and the plain episode
    // tiles ("detail-first-episode", "episode-" + index) register their
    // focus nodes when created.
    Q_INVOKABLE void registerVersionChip(int index, QQuickItem *chip);
    Q_INVOKABLE void registerEpisode(int index, QQuickItem *tile);
    // Arrow up or down leaving a navigation section.
    void leaveSection(DetailSection section, bool up);
    // No dialog and no other screen over the page.
    bool isTopmost() const;

    TvPosterController *seasonsController() const { return m_seasonsController; }
    TvPosterController *episodesController() const { return m_episodesController; }
    TvPosterController *sagaController() const { return m_sagaController; }
    TvPosterController *castController() const { return m_castController; }

signals:
    void focusNodesChanged();

private:
    void perform(DetailOperation operation);
    void moveFocus(DetailFocusTarget target);
    void give(QQuickItem *node, bool keepVisible = false);
    QQuickItem *versionNode(int index) const;
    QQuickItem *plainEpisodeNode(int index) const;
    bool laidOut(QQuickItem *anchor) const;
    QCoro::Task<> focusWatchTask();
    QCoro::Task<> focusSectionTask(QPointer<QQuickItem> anchor, std::function<void()> action);

    std::function<DetailFocusFacts()> m_facts;
    QPointer<QQuickItem> m_watchFocus;
    QPointer<QQuickItem> m_scrollView;
    QPointer<QQuickItem> m_firstEpisodeFocus;
    QPointer<QQuickItem> m_seasonsAnchor;
    QPointer<QQuickItem> m_episodesAnchor;
    QPointer<QQuickItem> m_sagaAnchor;
    QPointer<QQuickItem> m_castAnchor;
    QPointer<QQuickItem> m_backFocus;
    QPointer<QQuickItem> m_sectionsFocus;
    QPointer<QQuickItem> m_distributionFocus;
    QHash<int, QPointer<QQuickItem>> m_versionNodes;
    QHash<int, QPointer<QQuickItem>> m_episodeNodes;
    QPointer<QQuickItem> m_screen;
    TvPosterController *m_seasonsController;
    TvPosterController *m_episodesController;
    TvPosterController *m_sagaController;
    TvPosterController *m_castController;
};

} // namespace velunaris

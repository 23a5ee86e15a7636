#pragma once

// The seasons and episodes of the record the detail page shows: the season
// tiles, the season shown (the one chosen, else the one the work resumes
// in, else the first numbered one), its episodes and which of them is in
// progress.

#include "data.h"
#include "tile_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace velunaris {

// The season tiles of the shown record.
struct SeasonTile {
    int season = 0;
    QString label;
    QString countText;
    QString image;
    QString accessibleName;
    QString key;
};

class SeasonListModel : public TileList<SeasonTile> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

public:
    enum Role { SeasonRole = Qt::UserRole + 1, LabelRole, CountTextRole, ImageRole, ChosenRole, AccessibleRole, KeyRole };
    using Tile = SeasonTile;

    explicit SeasonListModel(QObject *parent = nullptr);

    void setTiles(std::vector<Tile> tiles, int chosen);
    void setChosen(int chosen);

protected:
    QVariant tileData(const Tile &tile, int row, int role) const override;

private:
    int m_chosen = -1;
};

// The episodes of the shown season, in stored order.
class EpisodeListModel : public TileList<json::object> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

public:
    enum Role { NumberRole = Qt::UserRole + 1, TitleRole, InProgressRole, AccessibleNameRole };

    explicit EpisodeListModel(QObject *parent = nullptr);

    // A new list of episodes (the view rebuilds its tiles).
    void setEpisodes(std::vector<json::object> episodes, std::optional<json::value> season);
    // The resume record changed: only the "En cours de lecture" marks follow.
    void setProgress(std::optional<json::object> progress);
    const std::vector<json::object> &episodes() const { return tiles(); }

protected:
    QVariant tileData(const json::object &episode, int row, int role) const override;

private:
    std::optional<json::value> m_season;
    std::optional<json::object> m_progress;
};

class DetailSeasons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

    Q_PROPERTY(bool seasonsVisible READ seasonsVisible NOTIFY seasonChanged)
    Q_PROPERTY(int seasonIndex READ seasonIndex NOTIFY seasonChanged)
    Q_PROPERTY(int shownSeasonNumber READ shownSeasonNumber NOTIFY seasonChanged)
    Q_PROPERTY(QString seasonLine READ seasonLine NOTIFY seasonChanged)
    Q_PROPERTY(bool remoteEpisodes READ remoteEpisodes NOTIFY remoteEpisodesChanged)
    Q_PROPERTY(velunaris::SeasonListModel *seasons READ seasons CONSTANT)
    Q_PROPERTY(velunaris::EpisodeListModel *episodes READ episodes CONSTANT)

public:
    explicit DetailSeasons(QObject *parent = nullptr);

    // A record came in for a version of `work`: its seasons (sorted), shown
    // from the chosen season, else from `resumeSeason`, when the record has
    // it.
    void showRecord(const json::object &record, const TitleGroup &work, bool series,
                    std::optional<std::int64_t> resumeSeason);
    // No record (loading, or failed): no seasons, no episodes. The season
    // chosen stays for the next record.
    void clear(bool series);
    // The resume record of the work changed.
    void setProgress(std::optional<json::object> progress);
    // Episodes are in the remote-controlled list on a television.
    void setTelevision(bool television);

    // The record's seasons (sorted by the load), empty without a record.
    const json::array &seasonList() const { return m_list; }
    // Index of the shown season (clamped to the list), or -1.
    int seasonIndex() const;
    // The index as chosen or found, before clamping.
    int chosenIndex() const { return m_seasonIndex; }
    // The number of the season the viewer chose, kept across versions.
    std::optional<int> selectedSeason() const { return m_selectedSeason; }
    const json::object *shownSeason() const;
    // The shown season's "season" as a whole number, when it has one.
    std::optional<int> shownSeasonValue() const;
    int shownSeasonNumber() const;
    bool seasonsVisible() const { return m_series && !m_list.empty(); }
    QString seasonLine() const;
    bool remoteEpisodes() const { return m_remote; }
    SeasonListModel *seasons() const { return m_seasons; }
    EpisodeListModel *episodes() const { return m_episodes; }

    // A season tile.
    Q_INVOKABLE void chooseSeason(int index);

signals:
    void seasonChanged();
    // The viewer chose a season (what resumes follows it).
    void chosen();
    // The episodes moved between the plain list and the remote list.
    void remoteEpisodesChanged();

private:
    void rebuild(const TitleGroup *work);
    void showEpisodes(std::vector<json::object> episodes, std::optional<json::value> season);

    json::array m_list;
    int m_seasonIndex = 0;
    std::optional<int> m_selectedSeason;
    bool m_series = false;
    bool m_television = false;
    bool m_remote = false;
    SeasonListModel *m_seasons;
    EpisodeListModel *m_episodes;
};

} // namespace velunaris

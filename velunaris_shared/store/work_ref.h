#pragma once

// A work as screens and QML pass it around: a value that reads its texts
// from the work's first version.

#include "data.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

class WorkRef {
    Q_GADGET
    QML_VALUE_TYPE(workRef)
    Q_PROPERTY(bool valid READ valid)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QString cover READ cover)
    Q_PROPERTY(QString backdrop READ backdrop)
    Q_PROPERTY(QString wideImage READ wideImage)
    Q_PROPERTY(QString qualities READ qualities)
    Q_PROPERTY(int year READ year)
    Q_PROPERTY(bool series READ series)
    Q_PROPERTY(QString subtitle READ subtitle)
    Q_PROPERTY(QStringList badges READ badges)

public:
    WorkRef() = default;
    explicit WorkRef(TitleGroup group) : m_group(std::move(group)) {}

    bool valid() const { return m_group.has_value(); }
    const TitleGroup *group() const { return m_group ? &*m_group : nullptr; }

    QString id() const;
    QString title() const;
    QString description() const;
    QString cover() const;
    QString backdrop() const;
    // The backdrop, or the cover when the work has no backdrop.
    QString wideImage() const;
    QString qualities() const;
    int year() const;
    bool series() const;
    QString subtitle() const;
    QStringList badges() const;

    bool operator==(const WorkRef &other) const
    {
        return m_group ? other.m_group && m_group->sameWork(*other.m_group) : !other.m_group;
    }

private:
    std::optional<TitleGroup> m_group;
};

// Poster subtitle: year (when > 0) and "Film", or the series status label
// ("Série" when empty), joined by " · ".
QString posterSubtitle(const TitleGroup &group);
// Banner badges: the qualities, the year when > 0, "Série" or "Film".
QStringList heroBadges(const TitleGroup &group);

} // namespace velunaris

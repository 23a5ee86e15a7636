#pragma once

// What a screen reader says for a work, a resume position and a list of
// works: texts worked out from records, which screens bind to.

#include "data.h"
#include "json_util.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

// What a screen reader says for a poster: "Taxi 3, film, 2003", then
// ", reprendre à 12 min" when `resume` is a record not yet finished (with
// its season and episode for a series) and ", dans ma liste" when the work
// is in the user's list.
QString posterAccessibleName(const TitleGroup &group, const json::object *resume, bool favorite);
// A resume position as it is spoken: "12 min", "1 h 05", "moins d’une minute".
QString spokenPosition(double seconds);
// A shelf or a grid as it is spoken: its heading and its size,
// "Nouveautés, 12 titres".
QString collectionAccessibleName(const QString &heading, int count);

// The spoken texts that screens bind to.
class AccessibleTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // collectionAccessibleName.
    Q_INVOKABLE QString collection(const QString &heading, int count) const
    {
        return collectionAccessibleName(heading, count);
    }
};

} // namespace velunaris

/*
 * Rebuilds every header text from the selected version, merged with its full record when one is
 * given. It emits headerChanged only when some field actually differs, so a repeated call with the
 * same data leaves the screen's bindings untouched.
 */
#include "detail_header.h"

#include "title_detail_widgets.h"

namespace velunaris {

DetailHeader::DetailHeader(QObject *parent) : QObject(parent) {}

void DetailHeader::show(const TitleItem &selected, const TitleGroup &work, const json::object *detail)
{
    const json::object merged = mergedRecord(selected, detail);
    Texts texts;
    texts.kicker = heroKicker(selected);
    texts.title = selected.title();
    texts.originalTitle = heroOriginalTitle(selected, merged);
    texts.badges = heroBadges(selected, merged);
    texts.synopsis = heroSynopsis(merged);
    texts.heroImage = velunaris::heroImage(selected);
    for (const auto &[label, value] : velunaris::informationTiles(selected, work))
        texts.informationTiles.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    // Compared field by field through the defaulted operator==.
    if (texts == m_texts)
        return;
    m_texts = std::move(texts);
    emit headerChanged();
}

} // namespace velunaris

/*
 * Checks two browse helpers with data-driven Qt tests. The first, durationMinutes, reads a
 * duration written as text into minutes. The second, matchesBrowse, tells whether a work's
 * versions pass the language, duration, quality and year filters. Each *_data slot lists rows, and
 * its partner fetches one row and compares a single call's result. Works are built from JSON
 * arrays by versions(), one TitleItem per array entry.
 */
#include "data.h"
#include "discovery.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// A work from the JSON text of its versions (an array of entries).
TitleGroup versions(const QString &entries)
{
    // Entries become items in array order, so the first entry is the version that the year and
    // duration filters read.
    const json::value parsed = json::parse(entries.toStdString());
    std::vector<TitleItem> items;
    for (const auto &entry : parsed.as_array())
        items.emplace_back(entry.as_object());
    return TitleGroup(std::move(items));
}

} // namespace

class TestBrowseMatching : public QObject {
    Q_OBJECT
private slots:
    void durations_data();
    void durations();
    void filters_data();
    void filters();
};

void TestBrowseMatching::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes"); // 0: no duration

    // Hours and minutes, with h or min as units and optional spaces. "1 h 30 min" gives 60 + 30 =
    // 90.
    QTest::newRow("1h30") << "1h30" << 90;
    QTest::newRow("1 h 30 min") << "1 h 30 min" << 90;
    QTest::newRow("2h") << "2h" << 120;
    QTest::newRow("95 min") << "95 min" << 95;
    QTest::newRow("45m") << "45m" << 45;
    QTest::newRow("1h05") << "1h05" << 65;
    // A bare number without a unit gives no duration, and a total of zero gives none either.
    QTest::newRow("no unit") << "120" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("0 min") << "0 min" << 0;
    QTest::newRow("0h00") << "0h00" << 0;
    QTest::newRow("upper case") << "2H15" << 135;
    QTest::newRow("minutes after hours win") << "1h 30m" << 90;
    // After the hours, at most two digits count as minutes, so "1h123" reads as 1h12: 60 + 12 =
    // 72.
    QTest::newRow("trailing minutes: two digits at most") << "1h123" << 72;
    QTest::newRow("trailing minutes after spaces") << "1h  5" << 65;
    // Text around the duration is skipped, giving 60 + 42 = 102.
    QTest::newRow("text around") << "Durée : 1 h 42" << 102;
    // No-break and narrow no-break spaces count as spaces.
    QTest::newRow("no-break spaces") << QStringLiteral("1\u00A0h\u00A030") << 90;
    QTest::newRow("narrow no-break spaces") << QStringLiteral("1\u202Fh\u202F30\u202Fmin") << 90;
    QTest::newRow("no-break space before minutes") << QStringLiteral("90\u00A0min") << 90;
    // "mn" is no unit, and a missing hour number or non-ASCII digits give no duration.
    QTest::newRow("m inside a word") << "45 mn" << 0;
    QTest::newRow("letters only") << "environ deux heures" << 0;
    QTest::newRow("hours without number") << "h30" << 0;
    QTest::newRow("non-ASCII digits") << "２h" << 0;
    // Values too large for int give INT_MAX instead of no duration.
    QTest::newRow("huge number") << "99999999999999999999999 min" << std::numeric_limits<int>::max();
    QTest::newRow("huge hours") << "4000000000h" << std::numeric_limits<int>::max();
}

void TestBrowseMatching::durations()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    const std::optional<int> result = durationMinutes(text);
    // A 0 in the data means the call must give no value; the message then prints the minutes it
    // gave anyway.
    if (minutes == 0)
        QVERIFY2(!result, qPrintable(QString::number(result.value_or(0))));
    else
        QCOMPARE(result, std::optional<int>(minutes));
}

void TestBrowseMatching::filters_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("passes");

    // One version from 2019, lasting 1h30 (90 minutes), 1080p, with VF audio.
    const QString film = R"([{"id":"1","title":"A","year":2019,"duration":"1h30","quality":"1080p","audio":"VF"}])";
    QTest::newRow("no filter") << film << "" << "" << "" << "" << true;
    QTest::newRow("no filter, bare entry") << R"([{"id":"1"}])" << "" << "" << "" << "" << true;

    // Year of the first item, in decimal.
    QTest::newRow("year equal") << film << "" << "" << "" << "2019" << true;
    QTest::newRow("year different") << film << "" << "" << "" << "2020" << false;
    QTest::newRow("year missing") << R"([{"id":"1"}])" << "" << "" << "" << "2019" << false;
    QTest::newRow("year written otherwise") << film << "" << "" << "" << "02019" << false;
    QTest::newRow("year filter not a number") << film << "" << "" << "" << "2019 " << false;

    // Duration of the first item, at most the limit.
    QTest::newRow("duration at the limit") << film << "" << "90" << "" << "" << true;
    QTest::newRow("duration above the limit") << R"([{"id":"1","duration":"1h31"}])" << "" << "90" << "" << "" << false;
    QTest::newRow("duration unreadable") << R"([{"id":"1","duration":"120"}])" << "" << "150" << "" << "" << false;
    QTest::newRow("series without duration") << R"([{"id":"1","kind":"serie"}])" << "" << "150" << "" << "" << false;
    QTest::newRow("duration of another version ignored")
        << R"([{"id":"1","quality":"1080p"},{"id":"2","quality":"4K","duration":"1h30"}])" << "" << "150" << "" << "" << false;
    QTest::newRow("limit that is not a number") << film << "" << "beaucoup" << "" << "" << false;

    // Quality label of any version.
    QTest::newRow("quality label") << R"([{"id":"1","quality":"1080i"}])" << "" << "" << "1080p" << "" << true;
    QTest::newRow("quality missing") << film << "" << "" << "4K" << "" << false;
    QTest::newRow("quality of a later version")
        << R"([{"id":"1","quality":"1080p"},{"id":"2","quality":"2160p HDR"}])" << "" << "" << "4K" << "" << true;
    QTest::newRow("other quality label") << R"([{"id":"1","quality":"1080p"},{"id":"2","quality":"720p"}])" << "" << ""
                                         << "720p" << "" << true;
    QTest::newRow("empty quality is HD") << R"([{"id":"1"}])" << "" << "" << "HD" << "" << true;
    QTest::newRow("quality compared exactly") << R"([{"id":"1","quality":"720p"}])" << "" << "" << "720P" << "" << false;

    // Announced language, ASCII word boundaries, any case.
    auto audio = [](const char *text) { return QStringLiteral(R"([{"id":"1","audio":"%1"}])").arg(QString::fromUtf8(text)); };
    QTest::newRow("vf: multi") << audio("multi") << "vf" << "" << "" << "" << true;
    QTest::newRow("vf: MULTi") << audio("MULTi") << "vf" << "" << "" << "" << true;
    // For vf, VFF, VFQ, MULTI and FRANÇAIS pass, while stfr, FRENCH and VOSTFR fail. Only ASCII
    // letters, digits and the underscore join a word, so "VF_x" fails and "VOSTFRé" passes.
    QTest::newRow("vf: stfr") << audio("stfr") << "vf" << "" << "" << "" << false;
    QTest::newRow("vf: VFF") << audio("VFF") << "vf" << "" << "" << "" << true;
    QTest::newRow("vf: VFQ") << audio("VFQ") << "vf" << "" << "" << "" << true;
    QTest::newRow("vf: FRENCH") << audio("FRENCH") << "vf" << "" << "" << "" << false;
    QTest::newRow("vf: FRANÇAIS") << audio("Anglais, FRANÇAIS") << "vf" << "" << "" << "" << true;
    QTest::newRow("vf: VOSTFR") << audio("VOSTFR") << "vf" << "" << "" << "" << false;
    QTest::newRow("vf: VF/VOSTFR") << audio("VF/VOSTFR") << "vf" << "" << "" << "" << true;
    QTest::newRow("vf: underscore joins") << audio("VF_x") << "vf" << "" << "" << "" << false;
    QTest::newRow("vf: no audio") << R"([{"id":"1"}])" << "vf" << "" << "" << "" << false;
    QTest::newRow("vostfr: VOSTFR") << audio("VOSTFR") << "vostfr" << "" << "" << "" << true;
    QTest::newRow("vostfr: VF/VOSTFR") << audio("VF/VOSTFR") << "vostfr" << "" << "" << "" << true;
    QTest::newRow("vostfr: VF") << audio("VF") << "vostfr" << "" << "" << "" << false;
    QTest::newRow("vostfr: accented letter is no word sign") << audio("VOSTFRé") << "vostfr" << "" << "" << "" << true;
    QTest::newRow("vostfr: inside a word") << audio("xvostfr") << "vostfr" << "" << "" << "" << false;

    // Quality and language must hold for the same version.
    const QString mixed = R"([{"id":"1","quality":"1080p","audio":"VF"},{"id":"2","quality":"4K","audio":"VOSTFR"}])";
    QTest::newRow("4K vostfr") << mixed << "vostfr" << "" << "4K" << "" << true;
    QTest::newRow("4K vf, only the 1080p is French") << mixed << "vf" << "" << "4K" << "" << false;
    QTest::newRow("1080p vf") << mixed << "vf" << "" << "1080p" << "" << true;
    QTest::newRow("1080p vostfr") << mixed << "vostfr" << "" << "1080p" << "" << false;
    // A third version, 4K with MULTI, makes the 4K vf filter pass.
    QTest::newRow("4K vf, another 4K is French")
        << R"([{"id":"1","quality":"1080p","audio":"VF"},{"id":"2","quality":"4K","audio":"VOSTFR"},{"id":"3","quality":"4K","audio":"MULTI"}])"
        << "vf" << "" << "4K" << "" << true;

    // All four together.
    QTest::newRow("all four pass") << film << "vf" << "120" << "1080p" << "2019" << true;
    QTest::newRow("all four, year fails") << film << "vf" << "120" << "1080p" << "2018" << false;
}

void TestBrowseMatching::filters()
{
    QFETCH(QString, entries);
    QFETCH(QString, language);
    QFETCH(QString, duration);
    QFETCH(QString, quality);
    QFETCH(QString, year);
    QFETCH(bool, passes);
    QCOMPARE(matchesBrowse(versions(entries), language, duration, quality, year), passes);
}

QTEST_GUILESS_MAIN(TestBrowseMatching)
#include "tst_browse_matching.moc"

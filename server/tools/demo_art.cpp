// Paints the demo catalog's images: posters, backdrops, season posters and cast portraits.
// Usage: velunaris-demo-art OUTPUT_DIR [--force]
#include "demo_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

using velunaris::demo::Work;

// Bumped whenever the drawing changes, so that existing demo images are
// painted again.
constexpr char kArtVersion[] = "2";

// Hashes the string by XOR-ing in each UTF-16 code unit and then multiplying, so the same text
// always gives the same value, and the same image, from one run to the next.
std::uint32_t hashOf(const QString &text)
{
    std::uint32_t h = 2166136261u;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

// Base hue by first genre, shifted per work so that neighbours differ.
int hueFor(const Work &work)
{
    // Keys must match the catalog's genre strings exactly. A work with no genres, or a first genre
    // missing from this table, gets hue 200.
    static const QHash<QString, int> genreHues = {
        {QStringLiteral("Action"), 8},           {QStringLiteral("Comédie"), 42},
        {QStringLiteral("Drame"), 215},          {QStringLiteral("Science-fiction"), 190},
        {QStringLiteral("Animation"), 300},      {QStringLiteral("Aventure"), 28},
        {QStringLiteral("Thriller"), 350},       {QStringLiteral("Policier"), 230},
        {QStringLiteral("Fantastique"), 270},    {QStringLiteral("Familial"), 95},
        {QStringLiteral("Documentaire"), 160},   {QStringLiteral("Romance"), 330},
        {QStringLiteral("Horreur"), 0},          {QStringLiteral("Historique"), 35},
    };
    const QString genre = work.genres.empty() ? QString() : QString::fromStdString(work.genres.front());
    const int base = genreHues.value(genre, 200);
    // The shift is in -20..19. For example, a "Drame" work whose slug hash gives 3 modulo 40 gets
    // 215 - 17 = 198. "Horreur" with a shift of -20 wraps round to 340 because 360 is added before
    // the modulo.
    const int shift = static_cast<int>(hashOf(QString::fromStdString(work.slug)) % 40) - 20;
    return (base + shift + 360) % 360;
}

// The weight is passed straight through as a QFont::Weight, so callers use the 100–900 scale (500,
// 700, 800, 900 here).
QFont font(int pixelSize, int weight)
{
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// Draws `text` inside `box`, wrapped between words, at the largest size from
// `largest` down to `smallest` (in steps of 2) at which every line fits; at
// the smallest size the text still stays inside the box, its last line cut
// with an ellipsis. Words are never split.
void drawFittedText(QPainter &p, const QRect &box, const QString &text, int largest, int smallest, int weight,
                    Qt::Alignment alignment)
{
    const int flags = int(alignment) | Qt::TextWordWrap;
    for (int size = largest; size >= smallest; size -= 2) {
        const QFont f = font(size, weight);
        const QFontMetrics metrics(f);
        // The per-word check is needed because word wrap cannot break a word that is wider than
        // the box. The bounding rectangle alone could then report a width that misses a single
        // overlong word, and this rules that size out.
        bool wordsFit = true;
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            wordsFit = wordsFit && metrics.horizontalAdvance(word) <= box.width();
        // The 100000-pixel height lets the wrapped text take all the height it needs, so its real
        // height can be compared with the box.
        const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), 100000), flags, text);
        if (wordsFit && needed.width() <= box.width() && needed.height() <= box.height()) {
            p.setFont(f);
            p.drawText(box, flags, text);
            return;
        }
    }
    // Too long even at the smallest size: as many lines as fit, the last one
    // ending with an ellipsis.
    const QFont f = font(smallest, weight);
    const QFontMetrics metrics(f);
    // This is how many whole lines fit, and it is at least one. For example, if the line spacing
    // were 30, a 220-pixel box would hold 7 lines.
    const int lines = std::max(1, box.height() / metrics.lineSpacing());
    QStringList kept;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const QString tried = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // Lines are filled greedily. A word always goes onto an empty line, even one wider than
        // the box, so every word is kept and elision later cuts what overflows.
        if (line.isEmpty() || metrics.horizontalAdvance(tried) <= box.width()) {
            line = tried;
            continue;
        }
        kept.append(line);
        line = word;
    }
    kept.append(line);
    // Any lines past the limit are merged into the last line that fits, so that line ends with an
    // ellipsis.
    if (kept.size() > lines) {
        const QString rest = QStringList(kept.mid(lines - 1)).join(QLatin1Char(' '));
        kept = kept.mid(0, lines - 1);
        kept.append(rest);
    }
    for (QString &l : kept)
        l = metrics.elidedText(l, Qt::ElideRight, box.width());
    p.setFont(f);
    // TextWordWrap is left out here, so the lines are drawn exactly as split above, one per
    // newline.
    p.drawText(box, int(alignment), kept.join(QLatin1Char('\n')));
}

// A diagonal gradient from light to dark sets the base. Four translucent discs, placed by `seed`,
// add variety. A vertical shade then darkens the lower part of the image.
void paintBackground(QPainter &p, const QRect &area, int hue, std::uint32_t seed)
{
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, QColor::fromHsl(hue, 150, 95));
    gradient.setColorAt(0.55, QColor::fromHsl((hue + 25) % 360, 120, 45));
    gradient.setColorAt(1, QColor::fromHsl((hue + 50) % 360, 90, 16));
    p.fillRect(area, gradient);
    // A few soft discs give each image its own shape.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // Each disc derives its own number from the seed, so all four discs change when the seed
        // changes.
        const std::uint32_t k = seed / (i + 1) + static_cast<std::uint32_t>(i) * 2654435761u;
        // The radius ranges from width/5 up to width/5 + width/3 - 1. On a 400-pixel poster that
        // is 80 to 212. Each centre always falls inside the area.
        const int radius = area.width() / 5 + static_cast<int>(k % static_cast<std::uint32_t>(area.width() / 3));
        const QPointF centre(area.left() + static_cast<int>(k % static_cast<std::uint32_t>(area.width())),
                             area.top() + static_cast<int>((k / 7) % static_cast<std::uint32_t>(area.height())));
        QRadialGradient glow(centre, radius);
        // The discs use the hue opposite the base, nudged by 20 degrees per disc. They fade from
        // alpha 90 at the centre to fully transparent at the rim.
        glow.setColorAt(0, QColor::fromHsl((hue + 180 + i * 20) % 360, 160, 150, 90));
        glow.setColorAt(1, QColor::fromHsl((hue + 180) % 360, 160, 150, 0));
        p.setBrush(glow);
        p.drawEllipse(centre, radius, radius);
    }
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    // The top 45 % stays untouched. Darkness builds to alpha 190 at the bottom edge, behind the
    // poster's title and year.
    shade.setColorAt(0.45, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 190));
    p.fillRect(area, shade);
}

void drawPoster(const Work &work, const QString &kicker, const QString &path)
{
    QImage image(400, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The hue comes from the work and the seed from the file path. A work's poster and season
    // covers therefore share their colours but differ in their discs.
    paintBackground(p, image.rect(), hueFor(work), hashOf(path));
    p.setPen(QColor(255, 255, 255, 200));
    p.setFont(font(15, 700));
    // The kicker ("FILM", "SÉRIE" or a season label) sits as a single unwrapped line at the top.
    p.drawText(QRect(28, 28, 344, 24), Qt::AlignLeft | Qt::AlignVCenter, kicker);
    p.setPen(Qt::white);
    // The title box spans y 300 to 520 and aligns to the bottom, so short titles sit just above
    // the year line.
    drawFittedText(p, QRect(28, 300, 344, 220), QString::fromStdString(work.title), 44, 24, 800,
                   Qt::AlignLeft | Qt::AlignBottom);
    p.setPen(QColor(255, 255, 255, 190));
    p.setFont(font(17, 500));
    // The year and first genre are joined by a middle dot. With no genres, the text ends after the
    // dot.
    p.drawText(QRect(28, 530, 344, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(work.year) + QStringLiteral(" · ") +
                   QString::fromStdString(work.genres.empty() ? std::string() : work.genres.front()));
    p.end();
    image.save(path, "JPG", 85);
}

void drawBackdrop(const Work &work, const QString &path)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintBackground(p, image.rect(), hueFor(work), hashOf(path));
    // The title, large and faint, on the right. Screens crop backdrops to
    // fill wider or narrower boxes (a banner keeps about the middle 60 % of
    // the height, a narrow one loses some of each side), so it stays within
    // the band that every crop keeps.
    p.setPen(QColor(255, 255, 255, 60));
    // The title is uppercased and fitted from 150 down to 56 pixels at alpha 60.
    drawFittedText(p, QRect(600, 170, 560, 380), QString::fromStdString(work.title).toUpper(), 150, 56, 900,
                   Qt::AlignRight | Qt::AlignVCenter);
    p.end();
    image.save(path, "JPG", 82);
}

void drawPortrait(const QString &name, const QString &path)
{
    QImage image(256, 256, QImage::Format_RGB32);
    // The hue depends only on the name, so a person gets the same colour wherever they appear.
    const int hue = static_cast<int>(hashOf(name) % 360);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor::fromHsl(hue, 90, 110));
    gradient.setColorAt(1, QColor::fromHsl((hue + 40) % 360, 80, 50));
    p.fillRect(image.rect(), gradient);
    // Head and shoulders.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPointF(128, 100), 52, 58);
    QPainterPath shoulders;
    // The shoulder ellipse extends past the bottom edge, so only its upper half shows.
    shoulders.addEllipse(QRectF(38, 170, 180, 170));
    p.drawPath(shoulders);
    QString initials;
    // Only the first letter of each space-separated word is used, and at most two are drawn. For
    // example, "Anna Maria Lopez" gives "AML", drawn as "AM".
    for (const QString &part : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        initials += part.front().toUpper();
    p.setPen(Qt::white);
    p.setFont(font(64, 800));
    p.drawText(image.rect(), Qt::AlignCenter, initials.left(2));
    p.end();
    image.save(path, "JPG", 85);
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the tool paint without a display. A value already set in the
    // environment is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    // Every occurrence of "--force" is removed, so exactly one other argument, the output folder,
    // must remain. Otherwise the tool exits with code 2.
    bool force = args.removeAll(QStringLiteral("--force")) > 0;
    if (args.size() != 1) {
        err << "Utilisation : velunaris-demo-art DOSSIER [--force]\n";
        return 2;
    }
    const QDir out(args.front());
    if (!out.mkpath(QStringLiteral("."))) {
        err << "Impossible de créer " << args.front() << "\n";
        return 1;
    }
    // Images painted by an earlier version of this tool are painted again.
    const QString stampPath = out.filePath(QStringLiteral(".art-version"));
    {
        QFile stamp(stampPath);
        // A missing or unreadable stamp, or one holding another version, forces every image to be
        // painted again.
        if (!stamp.open(QIODevice::ReadOnly) || stamp.readAll().trimmed() != kArtVersion)
            force = true;
    }
    int written = 0;
    // This returns an empty path when the file already exists and is not being forced, so the
    // caller skips it. It counts each path it hands out, before any drawing happens.
    const auto wanted = [&](const std::string &name) {
        const QString path = out.filePath(QString::fromStdString(name));
        if (!force && QFileInfo::exists(path))
            return QString();
        ++written;
        return path;
    };
    // A portrait file shared by cast members of several works is considered only once per run.
    std::set<std::string> portraits;
    for (const Work &work : velunaris::demo::works()) {
        const QString kicker = work.kind == "serie" ? QStringLiteral("SÉRIE") : QStringLiteral("FILM");
        if (const QString path = wanted(velunaris::demo::posterName(work)); !path.isEmpty())
            drawPoster(work, kicker, path);
        if (const QString path = wanted(velunaris::demo::backdropName(work)); !path.isEmpty())
            drawBackdrop(work, path);
        for (const auto &season : work.seasons) {
            // Only seasons flagged with a cover get their own poster.
            if (!season.cover)
                continue;
            // Season 0 is labelled as specials, and every other season by its number.
            const QString label = season.number == 0 ? QStringLiteral("ÉPISODES SPÉCIAUX")
                                                     : QStringLiteral("SAISON %1").arg(season.number);
            if (const QString path = wanted(velunaris::demo::seasonCoverName(work, season.number)); !path.isEmpty())
                drawPoster(work, label, path);
        }
        for (const auto &member : velunaris::demo::castOf(work)) {
            if (!portraits.insert(member.portrait).second)
                continue;
            if (const QString path = wanted(member.portrait); !path.isEmpty())
                drawPortrait(QString::fromStdString(member.name), path);
        }
    }
    {
        // The stamp is written only after every image has been handled. If the run stops before
        // this point with a stale or missing stamp, the next run repaints everything again.
        QFile stamp(stampPath);
        if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate) || stamp.write(kArtVersion) < 0) {
            err << "Impossible d’écrire " << stampPath << "\n";
            return 1;
        }
    }
    QTextStream(stdout) << written << " images écrites dans " << out.absolutePath() << "\n";
    return 0;
}

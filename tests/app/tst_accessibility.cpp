// What a screen reader gets from the whole application window, in the three
// layouts (desktop, phone, television): every screen and every dialog is
// walked through Qt's accessibility interface, and every element that can
// take the focus (or that a finger activates) must be announced with a role
// and a French name — not an icon's ligature, an object name, an English
// word or nothing. Focus changes carry their context (a shelf's heading, a
// dialog's title) and notices are announced when they appear.

#include "app_data.h"
#include "app_shell.h"
#include "detail_page.h"
#include "dialog_host.h"
#include "fake_channel.h"
#include "home.h"
#include "home_content.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QAccessible>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <functional>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

const QByteArray kCatalog = fixture("catalog_journeys.json");

// The catalog fixture, read once when the program starts; `start()` serves it as the reply to the
// catalog request.
json::value brumeRecord()
{
    // Detail record for the series "brume": two seasons of 3 and 2 episodes, five in all, each
    // with a title and a stream URL built from its season and episode numbers, plus a cast of two.
    // `start()` serves it for that entry's request.
    json::array seasons;
    // Each pair is (season number, episode count): {1, 3} gives episodes 1 to 3 of season 1,
    // titled "Le départ 1.1" to "Le départ 1.3".
    for (const auto &[number, count] : {std::pair{1, 3}, std::pair{2, 2}}) {
        json::array episodes;
        for (int e = 1; e <= count; ++e) {
            json::object episode{{"episode", e}};
            episode["title"] = toJson(QStringLiteral("Le départ %1.%2").arg(number).arg(e));
            episode["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/brume-s%1e%2").arg(number).arg(e));
            episodes.push_back(std::move(episode));
        }
        json::object season{{"season", number}};
        season["episodes"] = std::move(episodes);
        seasons.push_back(std::move(season));
    }
    json::object record{{"id", "brume"}};
    record["seasons"] = std::move(seasons);
    record["cast"] = json::array{json::object{{"name", "Léa Martin"}, {"character", "Jeanne"}},
                                 json::object{{"name", "Paul Roche"}, {"character", "Marc"}}};
    return record;
}

json::value filmRecord(const QString &id)
{
    // A film record holds only its id and a stream URL made by appending the id to the stream
    // prefix; `start()` uses it for each of the five films.
    json::object record;
    record["id"] = toJson(id);
    record["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/") + id);
    return record;
}

// ---- what Qt hands to a screen reader ----

struct Spoken {
    // The role and name are read when the event is captured, so a later change on the object does
    // not alter the entry; the QPointer turns null if the object is destroyed, which the readers
    // of the log check.
    QAccessible::Event type;
    QPointer<QObject> object;
    QAccessible::Role role;
    QString name;
};
// Log of announcements, appended by `recordEvent` and by the focus listener set up in `start()`;
// `init()` clears it, cases clear it again before the step they examine, and readers scan it from
// the back for the latest Focus entry.
std::vector<Spoken> g_spoken;

void recordEvent(QAccessibleEvent *event)
{
    // With no accessible interface behind the event, the entry gets NoRole and an empty name
    // instead of failing.
    QAccessibleInterface *iface = event->accessibleInterface();
    g_spoken.push_back({event->type(), event->object(), iface ? iface->role() : QAccessible::NoRole,
                        iface ? iface->text(QAccessible::Name) : QString()});
}

// Whether the attached Accessible object of QML is on `object`.
bool hasAccessibleAttached(const QObject *object)
{
    // Only the direct children are looked at, and they are matched by class name.
    for (const QObject *child : object->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return true;
    }
    return false;
}

// The object that Qt announces when `item` has the focus: the nearest one,
// from the item up, that carries Accessible (as Qt's own focus event does).
QObject *announcedFor(QQuickItem *item)
{
    // Climbs QObject parents, not visual parent items; returns null when no ancestor carries
    // Accessible, which callers treat as "announced as nothing".
    for (QObject *o = item; o; o = o->parent()) {
        if (hasAccessibleAttached(o))
            return o;
    }
    return nullptr;
}

// The element that really takes the focus inside `item`: down its focus
// scopes to the item each one gives the focus to.
QQuickItem *focusLeaf(QQuickItem *item)
{
    QQuickItem *leaf = item;
    // Follows each focus scope's chosen item, stopping at a non-scope, at a scope with nothing
    // chosen, or after 16 steps so that deep nesting cannot loop on; with no scope, the item
    // itself is returned.
    for (int i = 0; i < 16 && (leaf->flags() & QQuickItem::ItemIsFocusScope) && leaf->scopedFocusItem(); ++i)
        leaf = leaf->scopedFocusItem();
    return leaf;
}

bool takesFocusOrTouch(QQuickItem *item)
{
    // Hidden, disabled or fully transparent items never count (only the item's own opacity is
    // read); past that, Tab focus, a Control whose focus policy is not NoFocus, or any button,
    // slider or text input is interactive.
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return false;
    if (item->activeFocusOnTab())
        return true;
    const QVariant policy = item->property("focusPolicy");
    if (policy.isValid() && policy.toInt() != Qt::NoFocus && item->inherits("QQuickControl"))
        return true;
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider") || item->inherits("QQuickTextInput");
}

// Why `text` is no French name for a control ("" when it is one).
QString nameFault(const QString &text)
{
    // The checks run in order and the first match wins; a name made only of spaces counts as
    // empty.
    const QString name = text.trimmed();
    if (name.isEmpty())
        return QStringLiteral("no name");
    // Lowercase words joined by underscores, such as "arrow_back".
    static const QRegularExpression ligature(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
    if (ligature.match(name).hasMatch())
        return QStringLiteral("an icon's ligature");
    // camelCase or hyphen-joined lowercase words, such as "detailWatch" or "tv-feature"; a
    // capitalised title such as "Brume" matches neither.
    static const QRegularExpression identifier(QStringLiteral("^[a-z]+([A-Z][a-z0-9]*)+$|^[a-z]+(-[a-z0-9]+)+$"));
    if (identifier.match(name).hasMatch())
        return QStringLiteral("an object name");
    // Placeholder words anywhere in the name, or a bare generic word alone, optionally followed by
    // a number, such as "bouton 2".
    static const QRegularExpression placeholder(
        QStringLiteral("undefined|\\bnull\\b|\\[object|\\bTODO\\b|placeholder|lorem|^(button|bouton|item|label|text|icon|"
                       "image)\\s*\\d*$"),
        QRegularExpression::CaseInsensitiveOption);
    if (placeholder.match(name).hasMatch())
        return QStringLiteral("a placeholder");
    // English words that French never writes this way.
    static const QRegularExpression english(
        QStringLiteral("(?<![\\p{L}’'])(button|play|close|cancel|back|search|settings|next|previous|save|delete|remove|"
                       "add|open|more|account|home|movies|shows|favorites?|list|watch|resume|sign|login|logout|refresh|"
                       "update|report|loading|error|yes|submit|clear|filters?|episode|seasons?|profile|the|and|of|"
                       "to|now|cast|select|choose|new|show|hide|my|your)(?![\\p{L}’'])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The guards on letters and apostrophes keep a listed word from matching inside a longer word
    // (for example "to" inside "Photos"); the fault quotes the word that was found.
    if (const auto match = english.match(name); match.hasMatch())
        return QStringLiteral("English (« %1 »)").arg(match.captured(1));
    // An empty result means the name is acceptable.
    return {};
}

QString describe(QQuickItem *item)
{
    // Used only in fault messages: at most five items from `item` upward, each by object name or
    // else by class name, joined with " < ".
    if (!item)
        return QStringLiteral("(nothing)");
    QStringList path;
    for (QQuickItem *i = item; i && path.size() < 5; i = i->parentItem())
        path << (i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className()) : i->objectName());
    return path.join(QStringLiteral(" < "));
}

// The accessible ancestors of `object`, nearest first, as "role:name".
QStringList context(QObject *object)
{
    QStringList path;
    // Starts from the parent, so the object's own name is left out; the role is written as its
    // number, at most 30 levels are read, and an object without an interface gives an empty list.
    QAccessibleInterface *iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    for (QAccessibleInterface *p = iface ? iface->parent() : nullptr; p && path.size() < 30; p = p->parent())
        path << QStringLiteral("%1:%2").arg(int(p->role())).arg(p->text(QAccessible::Name));
    return path;
}

// Picks the platform sent at boot and the window size in `start()`.
enum class Layout { Desktop, Phone, Television };

} // namespace

// Each case starts the whole application in one layout, inspects it only through Qt's
// accessibility interface and the recorded announcements, and gathers faults in `m_faults` so that
// one run reports all of them.
class TestAccessibility : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyScreenAndDialog_data();
    void everyScreenAndDialog();
    void postersSayWhatTheyAre();
    void spokenTexts_data();
    void spokenTexts();
    void focusAlongAShelfReadsItsHeadingFirst();
    void aDialogReadsItsTitleThenItsFirstControl();
    void noticesAreReadWhenTheyAppear();
    void televisionJourneyIsSpoken();

private:
    void start(Layout layout);
    // Checks every element of `root` that takes the focus or a touch;
    // faults are added to m_faults, prefixed by `where`.
    void checkElements(const QString &where, QQuickItem *root);
    // Checks the screen on top, or the dialog open over it.
    void checkScreen(const QString &where);
    // Opens a dialog component by name with the given properties over the current screen, waits
    // until it is fully faded in, checks it, then dismisses it and waits until it is gone.
    void checkDialog(const QString &where, const QString &component, const QVariantMap &properties);
    // Finds an item anywhere in the window by its object name.
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    // Depth of the "screens" stack: 1 on home, 2 once a detail page is open.
    int pages() const { return item(QStringLiteral("screens"))->property("depth").toInt(); }
    VelunarisHomeState *home() const { return findObject<VelunarisHomeState>(m_window->contentItem()); }
    // Visible popup items under the window's content item, in tree order.
    QList<QQuickItem *> openPopups() const;
    // Opens the detail page of the title group whose first item has this id, and waits until its
    // record has loaded.
    void openWork(const QString &id);
    // Leaves the detail page with Escape and waits until its state object is gone.
    void backHome();
    // One key, then until the scroll it started is over.
    void press(Qt::Key key);
    // Whether the focus is on a poster of the shelf with this heading.
    bool focusOnShelf(const QString &heading) const
    {
        // Only the nearest ancestor carrying `shelfKey` is compared; with no focus, or with no
        // shelf above the focus, the answer is false.
        for (QQuickItem *i = m_window->activeFocusItem(); i; i = i->parentItem()) {
            if (i->property("shelfKey").isValid())
                return i->property("title").toString() == heading;
        }
        return false;
    }

    // Set by `start()`; read to decide whether the phone-only cast dialogs are checked.
    Layout m_layout = Layout::Desktop;
    // Cleared in `init()`, so each case and each data row reports only its own faults.
    QStringList m_faults;
};

// The handler is installed once for the whole run, so every event of every case passes through
// `recordEvent`.
void TestAccessibility::initTestCase()
{
    // What Qt hands over, where a platform bridge would take it.
    QAccessible::installUpdateHandler(recordEvent);
}

void TestAccessibility::cleanupTestCase()
{
    // Removes `recordEvent`, so nothing is added to the log after the last case.
    QAccessible::installUpdateHandler(nullptr);
}

void TestAccessibility::init()
{
    // Every case gets a fresh screen and empty logs, so nothing from an earlier case or data row
    // can satisfy a later check.
    setUpScreen();
    m_faults.clear();
    g_spoken.clear();
}

void TestAccessibility::cleanup()
{
    tearDownScreen();
}

void TestAccessibility::start(Layout layout)
{
    // Scripts every host reply that boot asks for, then opens and waits for the window. A failed
    // check returns only from `start`, which is why each case tests `QTest::currentTestFailed()`
    // right after it.
    m_layout = layout;
    const char *platform = layout == Layout::Television ? "tv" : layout == Layout::Phone ? "mobile" : "windows";
    // One favorite ("aube") and one progress entry for "cendres" at 735 s, 12 % watched. These
    // give the "dans ma liste" and "reprendre à 12 min" (735 s = 12 min 15 s) expected in
    // `postersSayWhatTheyAre`.
    json::object boot{{"platform", platform},
                      {"version", "0.6.0"},
                      {"serviceHost", "media.example"},
                      {"favorites", json::array{"aube"}},
                      {"progress", json::array{O(R"({"key":"film:cendres","catalogId":"cendres","type":"film",
                          "title":"Cendres","currentTime":735,"percentage":12,"isCompleted":false,
                          "updatedAt":"2024-05-01T20:00:00Z"})")}}};
    // Only the phone gets a bottom safe area, of 34.
    if (layout == Layout::Phone)
        boot["safeAreaBottom"] = 34;
    m_host->script(QStringLiteral("bootstrap"), boot);
    // On the phone a TV plays: the mini controller is there.
    m_host->script(QStringLiteral("cast.status"),
                   layout == Layout::Phone
                       ? J(R"({"connected":true,"device":"Salon","hasMedia":true,"paused":true,
                              "data":{"title":"Aube","duration":5400},"currentTime":65})")
                       : J("{}"));
    // Settings and cache answer empty or null, so no stored state shapes the screens.
    m_host->script(QStringLiteral("settings.read"), J("{}"));
    m_host->script(QStringLiteral("settings.save"), J("null"));
    m_host->script(QStringLiteral("cache.read"), J("null"));
    m_host->script(QStringLiteral("cache.write"), J("null"));
    m_host->script(QStringLiteral("ui.ready"), J("null"));
    m_host->script(QStringLiteral("update.check"),
                   J(R"({"version":"9.0.0","notes":"Plus rapide.","url":"https://media.example/applications"})"));
    // The session is unauthenticated, so the account section starts signed out, as the "compte,
    // déconnecté" step expects.
    m_host->script(request(paths::catalog), J(kCatalog));
    m_host->script(request(paths::checkSession), J(R"({"authenticated":false})"));
    m_host->script(request(paths::catalogEntry(QStringLiteral("brume"))), brumeRecord());
    // Every film opened or shown gets the minimal record.
    for (const char *film : {"aube", "cendres", "dune", "ecume", "falaise"})
        m_host->script(request(paths::catalogEntry(QString::fromLatin1(film))), filmRecord(QString::fromLatin1(film)));

    // Television 960×540, phone 390×844, desktop 1280×800.
    const QSize size = layout == Layout::Television ? QSize(960, 540) : layout == Layout::Phone ? QSize(390, 844) : QSize(1280, 800);
    openWindow(size.width(), size.height());
    // With no window there is nothing to wait on.
    if (!m_window)
        return;
    // The window must be active for key clicks and focus to reach it.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Boot is done once the store has started and finished loading, the feature banner is shown
    // and frames have been drawn; the focus listener is connected only after that.
    waitFor(m_store->start());
    QTRY_VERIFY(!m_store->loading());
    QTRY_VERIFY(shown(item(QStringLiteral("featureHero"))));
    waitForFrames(m_window);
    // Without a platform bridge (off screen) Qt sends no focus events: each
    // focus change is recorded as Qt's own focus event reports it, with
    // the nearest object carrying Accessible.
    connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
        // The window is checked first, so a signal that arrives with no window does nothing.
        QQuickItem *focus = m_window ? m_window->activeFocusItem() : nullptr;
        QObject *announced = focus ? announcedFor(focus) : nullptr;
        // A focus change with no accessible ancestor records nothing.
        if (!announced)
            return;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(announced);
        // The entry names the announced object (the item or an ancestor), not the focused item
        // itself.
        g_spoken.push_back({QAccessible::Focus, announced, iface ? iface->role() : QAccessible::NoRole,
                            iface ? iface->text(QAccessible::Name) : QString()});
    });
}

QList<QQuickItem *> TestAccessibility::openPopups() const
{
    QList<QQuickItem *> popups;
    const auto all = m_window->contentItem()->findChildren<QQuickItem *>();
    // Depth first, with each popup's own children walked too, so nested visible popups are listed
    // after their parent; the dialog test reads the first entry.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        if (i->inherits("QQuickPopupItem") && i->isVisible())
            popups << i;
        for (QQuickItem *child : i->childItems())
            walk(child);
    };
    walk(m_window->contentItem());
    return popups;
}

void TestAccessibility::checkElements(const QString &where, QQuickItem *root)
{
    // Recursive walk over visual children.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        // A hidden item's whole subtree is skipped.
        if (!i->isVisible())
            return;
        // A dialog is walked on its own.
        if (i != root && i->inherits("QQuickPopupItem"))
            return;
        if (takesFocusOrTouch(i)) {
            // What is checked is the element's focus leaf, the item that really gets the focus.
            QQuickItem *leaf = focusLeaf(i);
            QObject *announced = announcedFor(leaf);
            auto *announcedItem = qobject_cast<QQuickItem *>(announced);
            const QString at = where + QStringLiteral(": ") + describe(i);
            // The announced object must be the element itself or lie inside it; an announcement
            // coming from a container above would speak something other than the element.
            if (!announcedItem || (announcedItem != i && !i->isAncestorOf(announcedItem))) {
                m_faults << at + QStringLiteral(": announced as ")
                                 + (announcedItem ? describe(announcedItem) : QStringLiteral("nothing"));
            } else {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(announced);
                const QAccessible::Role role = iface ? iface->role() : QAccessible::NoRole;
                // Client and Pane are treated as no role, just like NoRole.
                if (role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane)
                    m_faults << at + QStringLiteral(": no role (%1)").arg(int(role));
                QString name = iface ? iface->text(QAccessible::Name) : QString();
                // Qt reads no name for a password field: its description
                // says what it is.
                if (iface && name.isEmpty() && iface->state().passwordEdit)
                    name = iface->text(QAccessible::Description);
                // The fault quotes the name, so an English word or an empty name can be seen in
                // the message.
                if (const QString fault = nameFault(name); !fault.isEmpty())
                    m_faults << at + QStringLiteral(": ") + fault + QStringLiteral(" « ") + name + QStringLiteral(" »");
                // A description is optional, but a non-empty one must pass the same test as a
                // name.
                const QString description = iface ? iface->text(QAccessible::Description) : QString();
                if (!description.trimmed().isEmpty()) {
                    if (const QString fault = nameFault(description); !fault.isEmpty() && fault != QLatin1String("no name"))
                        m_faults << at + QStringLiteral(": description ") + fault;
                }
            }
        }
        // Children are walked even below an interactive element, so controls nested in it are
        // checked too.
        for (QQuickItem *child : i->childItems())
            walk(child);
    };
    walk(root);
}

void TestAccessibility::checkScreen(const QString &where)
{
    // Waits for frames to be drawn first, so that popups opened just before are seen.
    waitForFrames(m_window);
    const QList<QQuickItem *> popups = openPopups();
    if (popups.isEmpty()) {
        // With no dialog open, the whole window is checked; `checkElements` skips popups anyway.
        checkElements(where, m_window->contentItem());
        return;
    }
    // With a dialog open, only the dialogs are checked, not the screen behind them.
    for (QQuickItem *popup : popups) {
        // The dialog itself is named (its title), or the sheet inside it.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(popup);
        QString name = iface ? iface->text(QAccessible::Name) : QString();
        // If the dialog has no name, the first Pane child with a non-empty name supplies it.
        for (int c = 0; iface && name.isEmpty() && c < iface->childCount(); ++c) {
            if (QAccessibleInterface *child = iface->child(c); child && child->role() == QAccessible::Pane)
                name = child->text(QAccessible::Name);
        }
        if (const QString fault = nameFault(name); !fault.isEmpty())
            m_faults << where + QStringLiteral(": the dialog ") + describe(popup) + QStringLiteral(": ") + fault;
        checkElements(where, popup);
    }
}

void TestAccessibility::checkDialog(const QString &where, const QString &component, const QVariantMap &properties)
{
    // `ask` returns a task that completes once the dialog is dismissed.
    DialogHost *dialogs = DialogHost::forContext(m_window->contentItem());
    QVERIFY(dialogs);
    auto task = dialogs->ask(component, properties);
    // The component name is the failure message, so a dialog that never opens is named.
    QTRY_VERIFY2(!openPopups().isEmpty(), qPrintable(component));
    // Past its entrance.
    const bool entered = QTest::qWaitFor([&] {
        const auto popups = openPopups();
        return std::all_of(popups.begin(), popups.end(), [](QQuickItem *p) { return p->opacity() >= 1; });
    }, 2000);
    QVERIFY2(entered, qPrintable(component));
    checkScreen(where + QStringLiteral(" > ") + component);
    // The task must complete and every popup close before the next `checkDialog`; otherwise the
    // next call would also find this dialog.
    dialogs->dismissAll();
    QTRY_VERIFY(task.isReady());
    QTRY_VERIFY(openPopups().isEmpty());
}

void TestAccessibility::openWork(const QString &id)
{
    // If several groups start with the same id, the last one wins. Each group must hold at least
    // one item, since `front()` is read.
    const TitleGroup *found = nullptr;
    for (const TitleGroup &group : m_store->titles()) {
        if (group.items().front().id() == id)
            found = &group;
    }
    QVERIFY(found);
    // Opened through the home state rather than by keys; it waits for depth 2, then for the page's
    // state object, then for its record to finish loading.
    home()->open(WorkRef(*found));
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(findObject<DetailPageState>(m_window->contentItem()));
    QTRY_VERIFY(!findObject<DetailPageState>(m_window->contentItem())->record()->loading());
    waitForFrames(m_window);
}

void TestAccessibility::backHome()
{
    // Escape pops the detail page; the depth must be back to 1.
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_COMPARE(pages(), 1);
    // Gone once its exit is over: the home screen opens pages again.
    QTRY_VERIFY(!findObject<DetailPageState>(m_window->contentItem()));
    waitForFrames(m_window);
}

void TestAccessibility::press(Qt::Key key)
{
    // After the key, one frame lets any scroll animation start before the wait checks for it.
    QTest::keyClick(m_window, key);
    waitForFrames(m_window, 1);
    // Waits up to 3 s until no property animation on `contentX` or `contentY` is running anywhere
    // under the content item; a last frame lets focus and delegates settle.
    const bool still = QTest::qWaitFor([&] {
        const auto animations = m_window->contentItem()->findChildren<QPropertyAnimation *>();
        return std::none_of(animations.begin(), animations.end(), [](QPropertyAnimation *a) {
            return a->state() == QAbstractAnimation::Running
                && (a->propertyName() == "contentX" || a->propertyName() == "contentY");
        });
    }, 3000);
    QVERIFY2(still, "a scroll did not end");
    waitForFrames(m_window, 1);
}

// ---- cases ----

void TestAccessibility::everyScreenAndDialog_data()
{
    // The layout is stored as an int and cast back to `Layout` in the case.
    QTest::addColumn<int>("layout");
    QTest::newRow("desktop") << int(Layout::Desktop);
    QTest::newRow("phone") << int(Layout::Phone);
    QTest::newRow("television") << int(Layout::Television);
}

void TestAccessibility::everyScreenAndDialog()
{
    // Walks home, four sections, the signed-in account, a film page and a series page, then every
    // dialog over the series page. All faults are reported together at the end.
    QFETCH(int, layout);
    start(Layout(layout));
    if (QTest::currentTestFailed())
        return;

    checkScreen(QStringLiteral("home"));
    // The second member is the label that prefixes this screen's faults.
    const std::pair<NavigationEntries::Section, const char *> sections[] = {
        {NavigationEntries::Films, "films"},
        {NavigationEntries::Series, "séries"},
        {NavigationEntries::MyList, "ma liste"},
        {NavigationEntries::Account, "compte, déconnecté"},
    };
    for (const auto &[section, name] : sections) {
        // Three frames after navigating let the section render before it is checked.
        home()->navigation()->navigate(section);
        waitForFrames(m_window, 3);
        checkScreen(QString::fromUtf8(name));
    }
    // Signed in: profiles, preferences and history.
    StoreBuilder(*m_store)
        .user(O(R"({"id":7,"username":"alice"})"))
        .profiles({O(R"({"id":"main","name":"Alice"})"), O(R"({"id":"kids","name":"Léo"})")})
        .profileId(QStringLiteral("main"));
    // The store change is pushed to the UI, and the case waits until the signed-in account view is
    // shown.
    m_store->notify();
    QTRY_VERIFY(shown(item(QStringLiteral("accountSignedIn"))));
    checkScreen(QStringLiteral("compte, connecté"));
    // Goes back to the discover section before opening detail pages.
    home()->navigation()->navigate(NavigationEntries::Discover);
    waitForFrames(m_window, 3);

    openWork(QStringLiteral("aube"));
    checkScreen(QStringLiteral("fiche d’un film"));
    // Leaves the film page before opening the series, so the stack depth is 2 again in `openWork`.
    backHome();
    openWork(QStringLiteral("brume"));
    checkScreen(QStringLiteral("fiche d’une série"));

    // The series page stays open under every dialog checked below.
    const QString over = QStringLiteral("fiche d’une série");
    checkDialog(over, QStringLiteral("TvSearchDialog"), {{QStringLiteral("initialQuery"), QString()}});
    checkDialog(over, QStringLiteral("NextEpisodeDialog"), {{QStringLiteral("label"), QStringLiteral("Brume · S1 · E2")}});
    checkDialog(over, QStringLiteral("StillWatchingDialog"), {{QStringLiteral("label"), QStringLiteral("Brume · S1 · E4")}});
    checkDialog(over, QStringLiteral("UpdateDialog"), {{QStringLiteral("text"), QStringLiteral("Velunaris 9.0.0 est disponible.")}});
    checkDialog(over, QStringLiteral("ReportDialog"), {});
    checkDialog(over, QStringLiteral("ProfileCreateDialog"), {});
    checkDialog(over, QStringLiteral("ProgressRemoveDialog"), {{QStringLiteral("message"), QStringLiteral("Cendres")}});
    checkDialog(over, QStringLiteral("DistributionPersonDialog"),
                {{QStringLiteral("name"), QStringLiteral("Léa Martin")}, {QStringLiteral("role"), QStringLiteral("Jeanne")}});
    // Dialogs that read the store are given it as a property.
    checkDialog(over, QStringLiteral("NotificationsSheet"), {{QStringLiteral("store"), QVariant::fromValue(m_store.get())}});
    checkDialog(over, QStringLiteral("DevicePairDialog"), {{QStringLiteral("store"), QVariant::fromValue(m_store.get())}});
    // The cast dialogs are checked only in the phone layout, where the scripted cast status
    // reports a connected device.
    if (m_layout == Layout::Phone) {
        checkDialog(over, QStringLiteral("CastController"), {{QStringLiteral("store"), QVariant::fromValue(m_store.get())}});
        checkDialog(over, QStringLiteral("CastPositionDialog"),
                    {{QStringLiteral("initialText"), QStringLiteral("01:05")}, {QStringLiteral("duration"), 5400.0}});
        checkDialog(over, QStringLiteral("CastStopDialog"), {});
    }
    // One message lists every fault, one per line.
    QVERIFY2(m_faults.isEmpty(), qPrintable(QStringLiteral("\n") + m_faults.join(QLatin1Char('\n'))));
}

void TestAccessibility::postersSayWhatTheyAre()
{
    start(Layout::Desktop);
    if (QTest::currentTestFailed())
        return;
    // Posters are found as items having both `accessibleName` and `work`; each is keyed by the
    // text before the first comma, so a later poster with the same title replaces an earlier one.
    QHash<QString, QString> names;
    const auto posters = m_window->contentItem()->findChildren<QQuickItem *>();
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        if (i->property("accessibleName").isValid() && i->property("work").isValid()) {
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(i))
                names.insert(iface->text(QAccessible::Name).section(QLatin1Char(','), 0, 0), iface->text(QAccessible::Name));
        }
        for (QQuickItem *child : i->childItems())
            walk(child);
    };
    walk(m_window->contentItem());
    // The expectations follow the boot data: "aube" is a favorite, and "cendres" has progress at
    // 735 s.
    QCOMPARE(names.value(QStringLiteral("Brume")), QStringLiteral("Brume, série, 2023"));
    QCOMPARE(names.value(QStringLiteral("Aube")), QStringLiteral("Aube, film, 2024, dans ma liste"));
    QCOMPARE(names.value(QStringLiteral("Cendres")), QStringLiteral("Cendres, film, 2022, reprendre à 12 min"));

    // Added to the list: the poster says so at once.
    StoreBuilder(*m_store).addFavorite(QStringLiteral("dune"));
    // After the favorite is added, the store is pushed again.
    m_store->notify();
    names.clear();
    // The comma operator re-walks the tree on every retry, so the check sees names read after the
    // update.
    QTRY_VERIFY((walk(m_window->contentItem()), names.value(QStringLiteral("Dune")).endsWith(QLatin1String(", dans ma liste"))));
}

// The texts read for records, from what a record may hold (an odd
// position, a finished episode, no year).
void TestAccessibility::spokenTexts_data()
{
    // Each row gives a catalog item, an optional progress record, whether it is a favorite, and
    // the exact text expected.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("resume");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<QString>("expected");
    const QString film = QStringLiteral(R"({"id":"taxi3","kind":"film","title":"Taxi 3","year":2003})");
    QTest::newRow("film") << film << QString() << false << QStringLiteral("Taxi 3, film, 2003");
    QTest::newRow("in the list") << film << QString() << true << QStringLiteral("Taxi 3, film, 2003, dans ma liste");
    // 735.9 s reads as 12 min: whole minutes are kept, not rounded up.
    QTest::newRow("resume") << film << QStringLiteral(R"({"currentTime":735.9})") << false
                            << QStringLiteral("Taxi 3, film, 2003, reprendre à 12 min");
    // 3900 s = 65 min, read as "1 h 05", with the favorite part after the resume part.
    QTest::newRow("resume past an hour") << film << QStringLiteral(R"({"currentTime":3900})") << true
                                         << QStringLiteral("Taxi 3, film, 2003, reprendre à 1 h 05, dans ma liste");
    // A position under a minute gets its own wording instead of "0 min".
    QTest::newRow("resume at the start") << film << QStringLiteral(R"({"currentTime":12})") << false
                                         << QStringLiteral("Taxi 3, film, 2003, reprendre à moins d’une minute");
    // A position that is not a number reads like one at the start.
    QTest::newRow("position not a number") << film << QStringLiteral(R"({"currentTime":"x"})") << false
                                           << QStringLiteral("Taxi 3, film, 2003, reprendre à moins d’une minute");
    // An enormous position still gives hours and minutes; the row fixes the exact text.
    QTest::newRow("position out of range") << film << QStringLiteral(R"({"currentTime":1e300})") << false
                                           << QStringLiteral("Taxi 3, film, 2003, reprendre à 277777 h 46");
    // A completed record drops the resume part even though it has a position.
    QTest::newRow("finished: nothing to resume") << film << QStringLiteral(R"({"currentTime":5000,"isCompleted":true})")
                                                 << false << QStringLiteral("Taxi 3, film, 2003");
    // A series adds season and episode, and with no year none is read.
    QTest::newRow("series episode") << QStringLiteral(R"({"id":"b","kind":"serie","title":"Brume"})")
                                    << QStringLiteral(R"({"season":2,"episode":3,"currentTime":600})") << false
                                    << QStringLiteral("Brume, série, reprendre saison 2, épisode 3 à 10 min");
}

void TestAccessibility::spokenTexts()
{
    QFETCH(QString, item);
    QFETCH(QString, resume);
    QFETCH(bool, favorite);
    QFETCH(QString, expected);
    // The single item must group into exactly one title before its name is built.
    const Catalog catalog = groupCatalog(json::parse("{\"items\":[" + item.toStdString() + "]}"));
    QCOMPARE(catalog.size(), std::size_t(1));
    const json::object record = resume.isEmpty() ? json::object() : json::parse(resume.toStdString()).as_object();
    // An empty progress column passes a null record, so no resume part is read.
    QCOMPARE(posterAccessibleName(catalog.front(), resume.isEmpty() ? nullptr : &record, favorite), expected);
}

void TestAccessibility::focusAlongAShelfReadsItsHeadingFirst()
{
    // Television layout: keys move the focus, and each focus change is recorded by the listener
    // set up in `start()`.
    start(Layout::Television);
    if (QTest::currentTestFailed())
        return;
    // From the side menu into the banner, then down into the first shelf.
    QVERIFY(QTest::qWaitFor([&] {
        press(Qt::Key_Right);
        return focusedName(m_window, QStringLiteral("tv-feature")) == QLatin1String("tv-feature");
    }, 5000));
    // Only focus changes made from here on are examined.
    g_spoken.clear();
    // Past the resume shelf (one title) to the newest additions.
    press(Qt::Key_Down);
    // The first Down lands on a poster of the resume shelf.
    QTRY_VERIFY(!focusedName(m_window, QStringLiteral("tv-poster-")).isEmpty());
    press(Qt::Key_Down);
    QTRY_VERIFY(focusOnShelf(QStringLiteral("Fraîchement ajoutés")));
    // Latest Focus entry, or a default entry (null object, NoRole) if there is none yet.
    const auto lastFocus = [] {
        for (auto it = g_spoken.rbegin(); it != g_spoken.rend(); ++it) {
            if (it->type == QAccessible::Focus)
                return *it;
        }
        return Spoken{};
    };
    // Waits until the announcement is for a button, since the focus may pass through other items
    // first.
    QTRY_COMPARE(lastFocus().role, QAccessible::Button);
    Spoken first = lastFocus();
    QCOMPARE(first.role, QAccessible::Button);
    QVERIFY2(nameFault(first.name).isEmpty(), qPrintable(first.name));
    // Around the poster, before it in what is read: the shelf, by its
    // heading and size.
    const QStringList around = context(first.object);
    // The shelf is the List-role ancestor whose name ends with ", N titre" or ", N titres".
    const auto shelf = std::find_if(around.begin(), around.end(), [](const QString &c) {
        return c.startsWith(QString::number(int(QAccessible::List)) + QLatin1Char(':'))
            && c.contains(QRegularExpression(QStringLiteral(", \\d+ titres?$")));
    });
    QVERIFY2(shelf != around.end(), qPrintable(around.join(QLatin1String(" < "))));

    // Along the shelf: each poster is read by its own name.
    QStringList names{first.name};
    // Two Rights along the shelf; each must bring a new button name.
    for (int i = 0; i < 2; ++i) {
        press(Qt::Key_Right);
        const auto recent = [&] {
            QStringList out;
            for (std::size_t k = g_spoken.size() > 4 ? g_spoken.size() - 4 : 0; k < g_spoken.size(); ++k)
                out << QStringLiteral("%1:%2").arg(int(g_spoken[k].role)).arg(g_spoken[k].name);
            return out.join(QLatin1String(" | ")) + QStringLiteral(" focus on ") + describe(m_window->activeFocusItem());
        };
        QTRY_VERIFY2(lastFocus().role == QAccessible::Button && lastFocus().name != names.back(), qPrintable(recent()));
        names << lastFocus().name;
        QCOMPARE(lastFocus().role, QAccessible::Button);
        // Each new poster must have the same shelf entry at the same depth of its ancestors as the
        // first poster.
        QCOMPARE(context(lastFocus().object).value(int(std::distance(around.begin(), shelf))), *shelf);
    }
    // The three names read are all different.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

void TestAccessibility::aDialogReadsItsTitleThenItsFirstControl()
{
    start(Layout::Television);
    if (QTest::currentTestFailed())
        return;
    g_spoken.clear();
    // Opens the TV search dialog from the home search state.
    home()->search()->tvSearch();
    QTRY_VERIFY(!openPopups().isEmpty());
    // Latest Focus entry whose object lies inside the first open popup; a default entry if there
    // is none yet.
    const auto focusInDialog = [&] {
        for (auto it = g_spoken.rbegin(); it != g_spoken.rend(); ++it) {
            if (it->type == QAccessible::Focus && it->object) {
                auto *item = qobject_cast<QQuickItem *>(it->object.data());
                if (item && openPopups().value(0) && openPopups().value(0)->isAncestorOf(item))
                    return *it;
            }
        }
        return Spoken{};
    };
    QTRY_VERIFY(focusInDialog().object);
    const Spoken focus = focusInDialog();
    // The first control read is the edit field, with its own name.
    QCOMPARE(focus.name, QStringLiteral("Rechercher un film ou une série"));
    QCOMPARE(focus.role, QAccessible::EditableText);
    const QStringList around = context(focus.object);
    // Among its ancestors there must be a Dialog named exactly "Rechercher", which is read before
    // the field.
    QVERIFY2(around.contains(QStringLiteral("%1:Rechercher").arg(int(QAccessible::Dialog))),
             qPrintable(around.join(QLatin1String(" < "))));
    // Closes the dialog, so no popup is left open when the case ends.
    DialogHost::forContext(m_window->contentItem())->dismissAll();
    QTRY_VERIFY(openPopups().isEmpty());
}

void TestAccessibility::noticesAreReadWhenTheyAppear()
{
    start(Layout::Desktop);
    if (QTest::currentTestFailed())
        return;
    NoticeHub *hub = NoticeHub::forContext(m_window);
    QVERIFY(hub);
    // The snack bar must exist and be hidden before the notice is posted.
    QQuickItem *bar = item(QStringLiteral("snackBar"));
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    hub->post(QStringLiteral("Ajouté à votre liste."));
    // The notice shows as an alert with its text: a reader reads an alert
    // out as it appears (Qt reports the showing of an accessible item).
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(hasAccessibleAttached(bar));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::AlertMessage);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Ajouté à votre liste."));
    // Its text is not read a second time as a text of its own.
    QQuickItem *text = item(QStringLiteral("snackBarText"));
    QVERIFY(text);
    // No child of the alert's interface may be the text item.
    for (int c = 0; c < iface->childCount(); ++c)
        QVERIFY(iface->child(c)->object() != text);
}

// Home, a shelf, a series' page and play, by the remote: what a screen
// reader is told at each step (printed with VELUNARIS_SPOKEN_TRACE set):
// the containers the focus enters, by their names, then the element.
void TestAccessibility::televisionJourneyIsSpoken()
{
    start(Layout::Television);
    if (QTest::currentTestFailed())
        return;
    // Scripts the host reply to "play", so pressing the watch button completes one play call.
    m_host->script(QStringLiteral("play"), J(R"({"completed":false})"));
    const auto lastFocus = [] {
        for (auto it = g_spoken.rbegin(); it != g_spoken.rend(); ++it) {
            if (it->type == QAccessible::Focus)
                return *it;
        }
        return Spoken{};
    };
    QStringList spoken;
    QStringList lastContext;
    // Makes one line per step: the names of ancestors not in the previous step's ancestors,
    // outermost first, in brackets, then the element's name and its description. A line identical
    // to the one before is dropped.
    const auto say = [&] {
        const Spoken event = lastFocus();
        if (!event.object)
            return;
        const QStringList around = context(event.object);
        QStringList entered;
        // Ancestors come nearest first, so prepending puts the outermost newly entered container
        // first; entries are compared as whole "role:name" strings.
        for (const QString &c : around) {
            const QString name = c.section(QLatin1Char(':'), 1);
            // The tile's focus node bears the tile's own name.
            if (!name.isEmpty() && !lastContext.contains(c) && name != event.name)
                entered.prepend(name);
        }
        // Keeping this step's ancestors means the next line lists only the containers entered
        // since.
        lastContext = around;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(event.object);
        const QString description = iface ? iface->text(QAccessible::Description) : QString();
        const QString line = (entered.isEmpty() ? QString() : QStringLiteral("[") + entered.join(QStringLiteral(" › ")) + QStringLiteral("] "))
            + event.name + (description.isEmpty() ? QString() : QStringLiteral(" — ") + description);
        if (spoken.isEmpty() || spoken.back() != line)
            spoken << line;
    };

    // Presses Right until the banner has the focus, as in the shelf case.
    QVERIFY(QTest::qWaitFor([&] {
        press(Qt::Key_Right);
        return focusedName(m_window, QStringLiteral("tv-feature")) == QLatin1String("tv-feature");
    }, 5000));
    QTRY_VERIFY(lastFocus().object);
    say();
    // Down twice: past the resume shelf to the newest additions.
    for (int i = 0; i < 2; ++i) {
        const QString before = lastFocus().name;
        press(Qt::Key_Down);
        QTRY_VERIFY(lastFocus().role == QAccessible::Button && lastFocus().name != before);
        say();
    }
    QTRY_VERIFY(focusOnShelf(QStringLiteral("Fraîchement ajoutés")));
    // Along the shelf to the series.
    for (int i = 0; i < 6 && !lastFocus().name.startsWith(QLatin1String("Brume")); ++i) {
        const QString before = lastFocus().name;
        press(Qt::Key_Right);
        QTRY_VERIFY(lastFocus().role == QAccessible::Button && lastFocus().name != before);
        say();
    }
    // The series must be the poster named "tv-poster-1"; on failure the lines read so far are
    // printed.
    QTRY_VERIFY2(focusedName(m_window, QStringLiteral("tv-poster-")) == QLatin1String("tv-poster-1"), qPrintable(spoken.join(QLatin1Char('\n'))));
    // Return opens the series page; the case waits for depth 2, a loaded record and the focus on
    // the watch button.
    press(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(!findObject<DetailPageState>(m_window->contentItem())->record()->loading());
    QTRY_VERIFY(focusedName(m_window, QStringLiteral("detail-watch")) == QLatin1String("detail-watch"));
    QTRY_VERIFY(lastFocus().object && lastFocus().object->objectName() == QLatin1String("detail-watch"));
    say();
    // Return on the watch button makes exactly one play call, and the focus stays on that button.
    press(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(QStringLiteral("play")), 1);
    QTRY_VERIFY(focusedName(m_window, QStringLiteral("detail-watch")) == QLatin1String("detail-watch"));
    waitForFrames(m_window, 2);
    say();

    // The lines read are printed only when the trace environment variable is set.
    if (qEnvironmentVariableIsSet("VELUNARIS_SPOKEN_TRACE"))
        qInfo().noquote() << QStringLiteral("\n") + spoken.join(QLatin1Char('\n'));
    // Every step was read with a French name, the shelf by its heading
    // before its first poster.
    for (const QString &line : spoken)
        QVERIFY2(nameFault(line.section(QLatin1String("] "), -1).section(QStringLiteral(" — "), 0, 0)).isEmpty(), qPrintable(line));
    const QString all = spoken.join(QLatin1Char('\n'));
    // One line must open with a bracket ending in the heading of the newest additions and its
    // title count, followed by a poster's name with its kind and a four-digit year.
    QVERIFY2(all.contains(QRegularExpression(QStringLiteral("\\[[^\\]]*Fraîchement ajoutés, \\d+ titres\\] [^\\n]+, (film|série), \\d{4}"))),
             qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("Brume, série, 2023")), qPrintable(all));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

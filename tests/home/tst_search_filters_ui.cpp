// Search and browse filters on the home screen: the search dialog of the wide
// layouts, the narrow search field, and the filter panel of the desktop grid.

#include "app_data.h"
#include "browse_filters.h"
#include "fake_channel.h"
#include "app_shell.h"
#include "dialog_host.h"
#include "home.h"
#include "art_provider.h"
#include "search_dialog.h"
#include "qml_test_util.h"
#include "test_util.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QPointer>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Tests the search and filter pieces of the home screen at two levels. One level uses bare state
// objects built in the test: the dialog state, the panel state and the choice tables. The other
// uses the running window that `show()` opens for a given platform and width. At width 1280
// searching goes through a dialog, and its text applies only on submit or clear; at width 600 the
// inline `searchField` filters on every key. The panel tests pick options with `choose(row,
// option)` and read them back through the dropdown model's roles. `init` loads the search fixture
// into the store before each test.
const QByteArray kCatalog = fixture("catalog_search.json");

QStringList labels(const FilterChoices &choices)
{
    // Flattens the choices in order, so a whole table can be compared with one `QCOMPARE`.
    QStringList out;
    for (const auto &c : choices)
        out.append(c.label);
    return out;
}

QStringList keys(const FilterChoices &choices)
{
    QStringList out;
    for (const auto &c : choices)
        out.append(c.key);
    return out;
}


// Types ASCII text into the window, one key press per character.
void typeText(QWindow *window, const QString &text)
{
    // One key click per character, so handlers that react per keystroke run once per letter.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The works of a catalog, as the store groups them.
std::vector<TitleGroup> groups(const QByteArray &catalog)
{
    // A separate store, so grouping a catalog here leaves the screen's store untouched.
    AppData store;
    store.loadCatalog(O(catalog));
    return store.titles();
}

} // namespace

class TestSearchFiltersUi : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The dialog's state on its own.
    void dialogAnswersOnce_data();
    void dialogAnswersOnce();
    // The dialog on the home screen.
    void dialogResults_data();
    void dialogResults();
    void dialogStartsFromTheCurrentSearch();
    void dialogAskedAgainWhileItCloses();
    void dialogOpensOnceAndGoesWithItsWindow();
    void dialogOnTelevision();
    void narrowFieldFiltersAsTyped();
    void typingFiltersTheSameGridFromTheTop();

    // The panel.
    void choiceTables();
    void genreAndYearChoices();
    void catalogChoicesAreTheRecordsChoices_data();
    void catalogChoicesAreTheRecordsChoices();
    void dropdownsFollowTheEntry();
    void choosingAndResetting();
    void panelCollapsesOnAnotherEntry();
    void panelOnScreen();

private:
    void show(const QString &platform, int width, int height = 800);
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(m_window, k, modifiers); }
    QQuickItem *openDialog();
    QStringList shownDropdowns() const;

    // Found by `show()` inside the "home" item; cleared in `cleanup` and once the window is
    // closed.
    VelunarisHomeState *m_state = nullptr;
};

void TestSearchFiltersUi::initTestCase()
{
    // As the program draws: its style and fonts.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadApplicationFonts();
}

void TestSearchFiltersUi::init()
{
    setUpScreen();
    // The catalog request is answered with the same fixture that is loaded directly into the
    // store.
    m_host->script(QStringLiteral("request /api/catalog"), J(kCatalog));
    m_host->script(QStringLiteral("cache.write"), J("null"));
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_store->loadCatalog(O(kCatalog));
    StoreBuilder(*m_store).loading(false);
}

void TestSearchFiltersUi::cleanup()
{
    m_state = nullptr;
    tearDownScreen();
}

void TestSearchFiltersUi::show(const QString &platform, int width, int height)
{
    // The platform goes into the store before the window opens, so the home screen is built for
    // it.
    StoreBuilder(*m_store).platform(platform);
    openWindow(width, height);
    if (!m_window)
        return;
    QQuickItem *home = nullptr;
    // Polls until the "home" item exists; the assignment inside the condition is why it has double
    // parentheses.
    QTRY_VERIFY((home = findItem(m_window, QStringLiteral("home"))));
    m_state = home->findChild<VelunarisHomeState *>();
    QVERIFY(m_state);
    m_window->requestActivate();
}

QQuickItem *TestSearchFiltersUi::openDialog()
{
    // Opens the dialog, then waits up to the `qWaitFor` default timeout for its field to exist
    // with active focus. It returns null on timeout, so callers `QVERIFY` the result.
    m_state->search()->tvSearch();
    QQuickItem *field = nullptr;
    if (!QTest::qWaitFor([&] {
            field = item(QStringLiteral("tvSearchField"));
            return field && field->hasActiveFocus();
        }))
        return nullptr;
    return field;
}

QStringList TestSearchFiltersUi::shownDropdowns() const
{
    QStringList out;
    QQuickItem *row = item(QStringLiteral("browseFiltersRow"));
    if (!row)
        return out;
    // Only visible children whose name holds ':' count. Dropdowns are named "label:value", as
    // "Genre:" and "État de la série:in_progress" show in `panelOnScreen`.
    for (QQuickItem *child : row->childItems())
        if (child->isVisible() && child->objectName().contains(QLatin1Char(':')))
            out.append(child->objectName());
    return out;
}

// ---- the dialog ----

void TestSearchFiltersUi::dialogAnswersOnce_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QString>("result");
    // Submit keeps the text exactly as edited, spaces included, and clear answers an empty string.
    // Cancel gives no answer at all.
    QTest::newRow("submit") << "submit" << true << "  edited  ";
    QTest::newRow("clear") << "clear" << true << "";
    QTest::newRow("cancel") << "cancel" << false << "";
}

void TestSearchFiltersUi::dialogAnswersOnce()
{
    QFETCH(QString, first);
    QFETCH(bool, hasResult);
    QFETCH(QString, result);

    TvSearchDialogState dialog;
    dialog.setInitialQuery(QStringLiteral("dune"));
    QCOMPARE(dialog.text(), QStringLiteral("dune"));
    dialog.setText(QStringLiteral("  edited  "));
    int closeRequests = 0;
    connect(&dialog, &TvSearchDialogState::closeRequested, this, [&] { ++closeRequests; });

    // Calls the slot whose name the row gives, through the meta-object, so `submit`, `clear` and
    // `cancel` must be invokable.
    QMetaObject::invokeMethod(&dialog, first.toUtf8().constData());
    // Whatever comes after the first answer (a click during the closing
    // animation, the close itself) changes nothing.
    dialog.submit();
    dialog.cancel();
    dialog.clear();
    // Only the first answer asked for a close.
    QCOMPARE(closeRequests, 1);
    QCOMPARE(dialog.result().has_value(), hasResult);
    if (hasResult)
        QCOMPARE(*dialog.result(), result);
}

void TestSearchFiltersUi::dialogResults_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("query");

    // Cancel, Back and Escape all keep "les". Clear empties the search. Submit and Return trim "
    // dune  " to "dune", and text made only of spaces gives an empty query.
    QTest::newRow("Annuler") << "brume" << "tvSearchCancel" << "les";
    QTest::newRow("back") << "brume" << "back" << "les";
    QTest::newRow("escape") << "brume" << "escape" << "les";
    QTest::newRow("Effacer") << "brume" << "tvSearchClear" << "";
    QTest::newRow("Rechercher") << "  dune  " << "tvSearchSubmit" << "dune";
    QTest::newRow("enter in the field") << "  dune  " << "enter" << "dune";
    QTest::newRow("arrow down, then select") << "brume" << "down+select" << "brume";
    QTest::newRow("spaces only") << "   " << "enter" << "";
}

void TestSearchFiltersUi::dialogResults()
{
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(QString, query);

    show(QStringLiteral("windows"), 1280);
    QVERIFY(m_state);
    // A current search exists, so the dialog must open with it.
    m_state->search()->applySearch(QStringLiteral("les"));
    QCOMPARE(m_state->search()->query(), QStringLiteral("les"));

    QQuickItem *field = openDialog();
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QStringLiteral("les"));
    QCOMPARE(field->width(), 560.0);
    QCOMPARE(item(QStringLiteral("tvSearchHint"))->property("text").toString(), QStringLiteral("↓ Valider · Retour pour fermer"));
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Un film, une série…"));

    // Control+A and Backspace empty the field before typing.
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    typeText(m_window, typed);
    QCOMPARE(field->property("text").toString(), typed);
    QCOMPARE(m_state->search()->query(), QStringLiteral("les")); // nothing happens while typing

    if (action == QLatin1String("back")) {
        key(Qt::Key_Back);
    } else if (action == QLatin1String("escape")) {
        key(Qt::Key_Escape);
    } else if (action == QLatin1String("enter")) {
        key(Qt::Key_Return);
    } else if (action == QLatin1String("down+select")) {
        key(Qt::Key_Down);
        // Down moves focus from the field to the submit button; `focusedName` is filtered to names
        // starting with "tvSearch".
        QTRY_COMPARE(focusedName(m_window, QStringLiteral("tvSearch")), QStringLiteral("tvSearchSubmit"));
        key(Qt::Key_Select);
    } else {
        QQuickItem *button = item(action);
        QVERIFY(button);
        // Emits the button's `clicked` signal directly instead of clicking with the mouse.
        QMetaObject::invokeMethod(button, "clicked");
    }
    // The query is read only after the dialog has gone.
    QTRY_VERIFY(!shown(item(QStringLiteral("tvSearchField"))));
    QTRY_COMPARE(m_state->search()->query(), query);
    QCOMPARE(m_state->search()->searchText(), query);
    // "Découvrir" with no query, "Résultats" once there is one.
    QCOMPARE(m_state->gridTitle(), query.isEmpty() ? QStringLiteral("Découvrir") : QStringLiteral("Résultats"));
}

void TestSearchFiltersUi::dialogOpensOnceAndGoesWithItsWindow()
{
    show(QStringLiteral("windows"), 1280);
    QVERIFY(m_state);
    QVERIFY(openDialog());
    DialogHost *dialogs = DialogHost::forContext(m_state);
    QVERIFY(dialogs);
    QVERIFY(dialogs->isOpen());
    QQuickItem *first = dialogs->currentDialog();
    m_state->search()->tvSearch(); // Control+K again while it is open: still one dialog (decided at once)
    QCOMPARE(dialogs->currentDialog(), first);

    // A second asker over the first; the window closes under both.
    std::optional<std::optional<QVariant>> answer;
    // Asks the host for a second dialog. The outer optional is set when `ask` returns; the inner
    // one stays empty when the dialog ends without an answer.
    auto ask = [](DialogHost *host, std::optional<std::optional<QVariant>> &out) -> QCoro::Task<> {
        QVariantMap properties;
        properties.insert(QStringLiteral("initialQuery"), QStringLiteral("brume"));
        out = co_await host->ask(QStringLiteral("TvSearchDialog"), properties);
    };
    startTask(this, ask(dialogs, answer));
    QTRY_VERIFY(dialogs->currentDialog() != first);
    // Closing the window ends both dialogs. `m_state` belonged to that window, so it is cleared.
    closeWindow();
    m_state = nullptr;
    QTRY_VERIFY(answer.has_value());
    // The second asker got an end without an answer.
    QVERIFY(!answer->has_value());
}

void TestSearchFiltersUi::dialogStartsFromTheCurrentSearch()
{
    show(QStringLiteral("windows"), 1280);
    QVERIFY(m_state);
    QQuickItem *field = openDialog();
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QString());
    typeText(m_window, QStringLiteral("dune"));
    key(Qt::Key_Return);
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("dune"));
    QCOMPARE(m_state->matchCount(), 3); // Dune, Dune : Prophecy, Les Dunes

    // Opened again: a fresh dialog starting from the current search.
    field = openDialog();
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QStringLiteral("dune"));
    typeText(m_window, QStringLiteral(" prophecy"));
    // Escape drops " prophecy": the query stays "dune".
    key(Qt::Key_Escape);
    QTRY_VERIFY(!shown(item(QStringLiteral("tvSearchField"))));
    QCOMPARE(m_state->search()->query(), QStringLiteral("dune"));

    field = openDialog();
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), QStringLiteral("dune"));
    QMetaObject::invokeMethod(item(QStringLiteral("tvSearchClear")), "clicked");
    QTRY_COMPARE(m_state->search()->query(), QString());
}

// The search asked for again while the last one closes (Escape given, its
// closing animation running): it opens once that one has gone, instead of
// being lost.
void TestSearchFiltersUi::dialogAskedAgainWhileItCloses()
{
    show(QStringLiteral("windows"), 1280);
    QVERIFY(m_state);
    QQuickItem *field = openDialog();
    QVERIFY(field);
    typeText(m_window, QStringLiteral("dune"));
    DialogHost *dialogs = DialogHost::forContext(m_window);
    QVERIFY(dialogs);
    key(Qt::Key_Escape);
    // Right after Escape the dialog is still open but closing, so the next request has to wait for
    // it.
    QVERIFY(dialogs->isOpen() && dialogs->isClosing());
    m_state->search()->tvSearch();
    QTRY_VERIFY(dialogs->isOpen() && !dialogs->isClosing());
    QTRY_VERIFY((field = item(QStringLiteral("tvSearchField"))) && field->hasActiveFocus() && shown(field));
    // The new dialog starts empty, because the escaped "dune" never became the query.
    QCOMPARE(field->property("text").toString(), QString());
}

void TestSearchFiltersUi::dialogOnTelevision()
{
    show(QStringLiteral("tv"), 1280, 720);
    QVERIFY(m_state);
    QQuickItem *button = nullptr;
    QTRY_VERIFY((button = item(QStringLiteral("tv-search"))));
    // Focus on the search button, then Return, opens the dialog as a remote's select would.
    button->forceActiveFocus();
    key(Qt::Key_Return);
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = item(QStringLiteral("tvSearchField"))) && field->hasActiveFocus());
    typeText(m_window, QStringLiteral("  brume  "));
    key(Qt::Key_Down);
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("tvSearch")), QStringLiteral("tvSearchSubmit"));
    key(Qt::Key_Down); // repeats stay on the button
    key(Qt::Key_Select);
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("brume"));
    // The search button's label shows the applied query.
    QCOMPARE(item(QStringLiteral("tvSearchLabel"))->property("text").toString(), QStringLiteral("brume"));
    // Focus is back on the search button once the dialog has closed.
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("tv-search")), QStringLiteral("tv-search"));

    // Back closes without change, focus returns to the button as well.
    key(Qt::Key_Return);
    QTRY_VERIFY((field = item(QStringLiteral("tvSearchField"))) && field->hasActiveFocus());
    typeText(m_window, QStringLiteral("x"));
    key(Qt::Key_Back);
    QTRY_VERIFY(!shown(item(QStringLiteral("tvSearchField"))));
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("tv-search")), QStringLiteral("tv-search"));
    QCOMPARE(m_state->search()->query(), QStringLiteral("brume"));
}

void TestSearchFiltersUi::narrowFieldFiltersAsTyped()
{
    // Width 600 gives the inline search field. Control+K focuses it and no dialog appears.
    show(QStringLiteral("windows"), 600);
    QVERIFY(m_state);
    QQuickItem *field = item(QStringLiteral("searchField"));
    QVERIFY(field);
    key(Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(!item(QStringLiteral("tvSearchField")));

    // Every keystroke filters; the text is kept as typed.
    typeText(m_window, QStringLiteral("du"));
    QCOMPARE(m_state->search()->query(), QStringLiteral("du"));
    // "du" matches 3 works and "dune p" matches 1. The trailing spaces are kept in the query but
    // leave the count at 1.
    QCOMPARE(m_state->matchCount(), 3);
    typeText(m_window, QStringLiteral("ne p"));
    QCOMPARE(m_state->search()->query(), QStringLiteral("dune p"));
    QCOMPARE(m_state->matchCount(), 1);
    typeText(m_window, QStringLiteral("  "));
    QCOMPARE(m_state->search()->query(), QStringLiteral("dune p  "));
    QCOMPARE(m_state->matchCount(), 1);
    QTRY_VERIFY(shown(item(QStringLiteral("clearSearch"))));
    QMetaObject::invokeMethod(item(QStringLiteral("clearSearch")), "clicked");
    QCOMPARE(m_state->search()->query(), QString());
    QTRY_COMPARE(field->property("text").toString(), QString());
}

void TestSearchFiltersUi::typingFiltersTheSameGridFromTheTop()
{
    // Each keystroke filters the grid on screen, brought back to the top for
    // the new text; a new grid at every keystroke cost the interface frames.
    show(QStringLiteral("windows"), 600);
    QVERIFY(m_state);
    m_state->navigation()->navigate(Section::Films);
    QQuickItem *found = nullptr;
    QTRY_VERIFY((found = item(QStringLiteral("catalogGrid"))));
    // A `QPointer`, so a destroyed grid reads as null and `atTop` fails instead of touching a dead
    // item.
    const QPointer<QQuickItem> grid(found);
    // The top of the grid: its header (the filter panel, the title) first.
    const auto atTop = [&grid] { return grid && qFuzzyCompare(grid->property("contentY").toReal() + 1, grid->property("originY").toReal() + 1); };
    QQuickItem *field = item(QStringLiteral("searchField"));
    QVERIFY(field);
    key(Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(field->hasActiveFocus());
    for (const QString &letter : {QStringLiteral("d"), QStringLiteral("u")}) {
        // Scrolled 120 below the top before each letter, so each keystroke must bring the grid
        // back up.
        grid->setProperty("contentY", grid->property("originY").toReal() + 120);
        QVERIFY(!atTop());
        typeText(m_window, letter);
        QTRY_VERIFY(atTop());
        // Still the same grid object after the keystroke.
        QCOMPARE(item(QStringLiteral("catalogGrid")), grid.data());
    }
    QCOMPARE(m_state->search()->query(), QStringLiteral("du"));
    QCOMPARE(m_state->matchCount(), 3);
}

// ---- the panel ----

void TestSearchFiltersUi::choiceTables()
{
    // Each table starts with an empty key, meaning no filter, together with its catch-all label.
    QCOMPARE(keys(qualityChoices()), (QStringList{"", "1080p", "4K"}));
    QCOMPARE(labels(qualityChoices()), (QStringList{"Toutes les qualités", "1080p", "4K"}));
    QCOMPARE(keys(languageChoices()), (QStringList{"", "vf", "vostfr"}));
    QCOMPARE(labels(languageChoices()), (QStringList{"Toutes", "VF / MULTi", "VOSTFR"}));
    QCOMPARE(keys(durationChoices()), (QStringList{"", "90", "120", "150"}));
    QCOMPARE(labels(durationChoices()), (QStringList{"Sans limite", "1 h 30", "2 h", "2 h 30"}));
    QCOMPARE(keys(statusChoices()), (QStringList{"", "completed", "up_to_date", "in_progress", "needs_review"}));
    QCOMPARE(labels(statusChoices()), (QStringList{"Tous les états", "Terminée", "À jour", "En cours", "À vérifier"}));
}

void TestSearchFiltersUi::genreAndYearChoices()
{
    const auto titles = groups(kCatalog);
    // Only first items count: the 4K version of Dune has no genres anyway,
    // and character codes put upper case first.
    QCOMPARE(labels(genreChoices(titles)), (QStringList{"Tous les genres", "Action", "Drame", "Science-Fiction", "aventure"}));
    // Apart from the first entry, a genre's key is its label.
    QCOMPARE(keys(genreChoices(titles)).mid(1), labels(genreChoices(titles)).mid(1));
    // Years are listed newest first.
    QCOMPARE(keys(yearChoices(titles)), (QStringList{"", "2024", "2021", "2019"}));
    QCOMPARE(labels(yearChoices(titles)), (QStringList{"Toutes", "2024", "2021", "2019"}));

    // A missing year and year 0 both leave only the catch-all entry.
    const auto noYears = groups(R"({"items":[{"id":"1","title":"A"},{"id":"2","title":"B","year":0}]})");
    QCOMPARE(labels(yearChoices(noYears)), QStringList{"Toutes"});
    QCOMPARE(labels(genreChoices({})), QStringList{"Tous les genres"});

    const auto accents = groups(R"({"items":[{"id":"1","title":"A","genres":["Émotion","Action","Drame","aventure","Drame"]}]})");
    // The repeated "Drame" appears once, and "Émotion" sorts after lower-case "aventure".
    QCOMPARE(labels(genreChoices(accents)), (QStringList{"Tous les genres", "Action", "Drame", "aventure", "Émotion"}));
}

void TestSearchFiltersUi::catalogChoicesAreTheRecordsChoices_data()
{
    QTest::addColumn<QByteArray>("catalog");
    QTest::newRow("search catalog") << kCatalog;
    QTest::newRow("no years, year 0") << QByteArray(R"({"items":[{"id":"1","title":"A"},{"id":"2","title":"B","year":0}]})");
    QTest::newRow("accents, repeats, later versions") << QByteArray(
        R"({"items":[{"id":"1","title":"A","year":2001,"genres":["Émotion","Action","Drame","aventure","Drame"]},)"
        R"({"id":"2","title":"A","quality":"4K","year":1990,"genres":["Horreur"]},)"
        R"({"id":"3","title":"B","year":2001,"genres":["Action",7]},{"id":"4","title":"C","year":-3}]})");
    QTest::newRow("empty") << QByteArray(R"({"items":[]})");
}

void TestSearchFiltersUi::catalogChoicesAreTheRecordsChoices()
{
    // The panel reads its genres and years from the catalog's indexes,
    // worked out on a worker: they are the choices the records give.
    QFETCH(QByteArray, catalog);
    AppData store;
    store.loadCatalog(O(catalog));
    const Catalog &titles = store.titles();
    const std::vector<TitleGroup> &works = titles.works();
    // Both paths must give the same labels and keys for each catalog row, the empty one included.
    QCOMPARE(labels(catalogGenreChoices(titles)), labels(genreChoices(works)));
    QCOMPARE(keys(catalogGenreChoices(titles)), keys(genreChoices(works)));
    QCOMPARE(labels(catalogYearChoices(titles)), labels(yearChoices(works)));
    QCOMPARE(keys(catalogYearChoices(titles)), keys(yearChoices(works)));
}

void TestSearchFiltersUi::dropdownsFollowTheEntry()
{
    // A home state with no window, working on the fixture's store.
    VelunarisHomeState home;
    home.setStore(m_store.get());
    BrowseFiltersState panel;
    panel.setHomeState(&home);
    auto labelsOf = [&] {
        QStringList out;
        for (const auto &d : panel.dropdowns()->dropdowns())
            out.append(d.label);
        return out;
    };
    const QStringList five{"Genre", "Qualité disponible", "Langue annoncée", "Année", "Durée maximum"};
    QCOMPARE(labelsOf(), five);
    // The key ends with the section's number: 0 at start, 2 for Series, and 1 for Films in
    // `panelOnScreen`.
    QCOMPARE(panel.panelKey(), QStringLiteral("browse-filters-0"));

    home.navigation()->navigate(Section::Series);
    // Series adds a sixth dropdown, the series state.
    QCOMPARE(labelsOf(), five + QStringList{"État de la série"});
    QCOMPARE(panel.panelKey(), QStringLiteral("browse-filters-2"));
    panel.choose(5, 3); // "En cours"
    QCOMPARE(home.search()->filters().status, QStringLiteral("in_progress"));
    QCOMPARE(home.matchCount(), 1); // Dune : Prophecy; Brume is "to_verify"
    panel.choose(5, 4); // "À vérifier" is "needs_review": matches nothing here
    QCOMPARE(home.matchCount(), 0);

    home.navigation()->navigate(Section::Films);
    // Leaving Series clears the status filter and drops its dropdown.
    QCOMPARE(home.search()->filters().status, QString());
    QCOMPARE(labelsOf(), five);
    QCOMPARE(panel.dropdowns()->count(), 5);
}

void TestSearchFiltersUi::choosingAndResetting()
{
    VelunarisHomeState home;
    home.setStore(m_store.get());
    home.navigation()->navigate(Section::Films);
    BrowseFiltersState panel;
    panel.setHomeState(&home);
    FilterDropdownModel *model = panel.dropdowns();
    auto role = [&](int row, int r) { return model->data(model->index(row), r); };
    QVERIFY(!panel.resetVisible());
    QCOMPARE(home.matchCount(), 3); // Dune, Les Dunes, Sans année

    panel.choose(1, 2); // "Qualité disponible": 4K
    QCOMPARE(home.search()->filters().quality, QStringLiteral("4K"));
    QVERIFY(panel.resetVisible());
    QCOMPARE(home.matchCount(), 1);
    // The selected option is index 2. The dropdown key joins the label and the chosen key with
    // ':'.
    QCOMPARE(role(1, FilterDropdownModel::SelectedIndexRole).toInt(), 2);
    QCOMPARE(role(1, FilterDropdownModel::DropdownKeyRole).toString(), QStringLiteral("Qualité disponible:4K"));

    panel.choose(2, 1); // VF / MULTi: the 4K version is VOSTFR only
    QCOMPARE(home.search()->filters().language, QStringLiteral("vf"));
    QCOMPARE(home.matchCount(), 0);
    panel.choose(2, 2);
    QCOMPARE(home.matchCount(), 1);

    // Option 0 clears each filter, so the reset button hides again.
    panel.choose(1, 0);
    panel.choose(2, 0);
    QVERIFY(!panel.resetVisible());
    panel.choose(4, 1); // at most 1 h 30: Les Dunes only (no duration fails)
    QCOMPARE(home.search()->filters().duration, QStringLiteral("90"));
    QCOMPARE(home.matchCount(), 1);
    panel.choose(0, 2); // Genre "Drame": Dune is 2h35
    QCOMPARE(home.search()->filters().genre, QStringLiteral("Drame"));
    QCOMPARE(home.matchCount(), 0);
    panel.choose(3, 9); // an option that does not exist stores ""
    QCOMPARE(home.search()->filters().year, QString());

    // A year that has left the catalog stays in force and is shown as is.
    home.search()->setFilter(&BrowseFilters::year, QStringLiteral("1999"));
    // A value missing from the options has index -1 and shows its raw text.
    QCOMPARE(role(3, FilterDropdownModel::SelectedIndexRole).toInt(), -1);
    QCOMPARE(role(3, FilterDropdownModel::SelectedTextRole).toString(), QStringLiteral("1999"));

    // Reset clears every filter and brings each dropdown back to option 0 with an empty value.
    panel.reset();
    QVERIFY(!panel.resetVisible());
    QVERIFY(home.search()->filters().empty());
    QCOMPARE(home.matchCount(), 3);
    for (int row = 0; row < model->count(); ++row) {
        QCOMPARE(role(row, FilterDropdownModel::SelectedIndexRole).toInt(), 0);
        QCOMPARE(role(row, FilterDropdownModel::ValueRole).toString(), QString());
    }

    // A new catalog brings its own choices.
    m_store->loadCatalog(O(R"({"items":[{"id":"9","kind":"film","title":"Neuf","year":1990,"genres":["Policier"]}]})"));
    // `notify` makes the model read the new catalog's genres and years.
    m_store->notify();
    QCOMPARE(role(0, FilterDropdownModel::OptionsRole).toStringList(), (QStringList{"Tous les genres", "Policier"}));
    QCOMPARE(role(3, FilterDropdownModel::OptionsRole).toStringList(), (QStringList{"Toutes", "1990"}));
}

void TestSearchFiltersUi::panelCollapsesOnAnotherEntry()
{
    VelunarisHomeState home;
    home.setStore(m_store.get());
    home.navigation()->navigate(Section::Films);
    {
        BrowseFiltersState panel;
        panel.setHomeState(&home);
        // A new panel starts collapsed on the Films entry.
        QVERIFY(!panel.expanded());
        panel.setExpanded(true);
    }
    // The grid (and its panel) is rebuilt for each search text: the entry's
    // panel stays open.
    BrowseFiltersState panel;
    panel.setHomeState(&home);
    // A new panel on the same entry is expanded, so the expanded state outlives the panel object.
    QVERIFY(panel.expanded());
    home.search()->setSearchText(QStringLiteral("dune"));
    QVERIFY(panel.expanded());
    home.navigation()->navigate(Section::Series);
    // Another entry collapses it, and coming back to Films leaves it collapsed.
    QVERIFY(!panel.expanded());
    home.navigation()->navigate(Section::Films);
    QVERIFY(!panel.expanded());
}

void TestSearchFiltersUi::panelOnScreen()
{
    // Enough series for the grid to scroll.
    json::object catalog = O(kCatalog);
    // Forty extra series with years 2000 to 2039.
    for (int i = 0; i < 40; ++i) {
        json::object raw;
        raw["id"] = toJson(QStringLiteral("more%1").arg(i));
        raw["kind"] = "serie";
        raw["title"] = toJson(QStringLiteral("Encore %1").arg(i));
        raw["year"] = 2000 + i;
        catalog["items"].as_array().push_back(std::move(raw));
    }
    m_store->loadCatalog(catalog);
    show(QStringLiteral("windows"), 1280);
    QVERIFY(m_state);
    m_state->navigation()->navigate(Section::Series);
    QQuickItem *header = nullptr;
    QTRY_VERIFY((header = item(QStringLiteral("browseFiltersHeader"))));
    QVERIFY(item(QStringLiteral("browse-filters-2")));
    QVERIFY(!shown(item(QStringLiteral("browseFiltersRow")))); // collapsed at first
    QQuickItem *grid = item(QStringLiteral("catalogGrid"));
    QVERIFY(grid);
    auto origin = [&] { return grid->property("originY").toReal(); };
    // Let the first layout settle (the panel's own height comes in late).
    qreal closedOrigin = 0;
    QTRY_VERIFY([&] {
        const qreal before = origin();
        closedOrigin = origin();
        return before == closedOrigin;
    }());
    // Opening the panel.
    QMetaObject::invokeMethod(header, "clicked");
    QTRY_VERIFY(shown(item(QStringLiteral("browseFiltersRow"))));
    // The grid grows its header upwards; the opened panel stays in view.
    QTRY_VERIFY(origin() < closedOrigin - 50);
    // The grid scrolls to its new origin, keeping the opened panel in view.
    QTRY_COMPARE(grid->property("contentY").toReal(), origin());

    const QStringList initial{"Genre:", "Qualité disponible:", "Langue annoncée:", "Année:", "Durée maximum:",
                              "État de la série:"};
    QTRY_COMPARE(shownDropdowns(), initial);
    for (const QString &name : initial)
        QCOMPARE(item(name)->width(), 190.0);
    QCOMPARE(item(QStringLiteral("Genre:"))->property("displayText").toString(), QStringLiteral("Tous les genres"));
    QVERIFY(!shown(item(QStringLiteral("browseFiltersReset"))));

    // Choosing through the dropdown itself.
    QQuickItem *status = item(QStringLiteral("État de la série:"));
    // Picks option 3 as the dropdown would. Its name then becomes "État de la série:in_progress",
    // so it is looked up again.
    QMetaObject::invokeMethod(status, "activated", Q_ARG(int, 3));
    QCOMPARE(m_state->search()->filters().status, QStringLiteral("in_progress"));
    QTRY_VERIFY(item(QStringLiteral("État de la série:in_progress")));
    QCOMPARE(item(QStringLiteral("État de la série:in_progress"))->property("displayText").toString(),
             QStringLiteral("En cours"));
    QTRY_VERIFY(shown(item(QStringLiteral("browseFiltersReset"))));
    QCOMPARE(m_state->matchCount(), 1);
    // With a filter set, the grid title stays "Séries".
    QCOMPARE(m_state->gridTitle(), QStringLiteral("Séries"));

    QMetaObject::invokeMethod(item(QStringLiteral("browseFiltersReset")), "clicked");
    QVERIFY(m_state->search()->filters().empty());
    QTRY_COMPARE(shownDropdowns(), initial);
    QTRY_VERIFY(!shown(item(QStringLiteral("browseFiltersReset"))));

    // Another entry: its own panel, collapsed, without the series state.
    m_state->navigation()->navigate(Section::Films);
    // Films has its own panel key, 1, collapsed, with the five dropdowns and no series state.
    QTRY_VERIFY(item(QStringLiteral("browse-filters-1")));
    QVERIFY(!shown(item(QStringLiteral("browseFiltersRow"))));
    QMetaObject::invokeMethod(item(QStringLiteral("browseFiltersHeader")), "clicked");
    QTRY_COMPARE(shownDropdowns(), initial.mid(0, 5));

    // Entry 0 with a filter shows the grid, and the panel with it.
    m_state->navigation()->navigate(Section::Discover);
    // Discover shows its own view until a filter is set, then switches to the grid and panel 0.
    QCOMPARE(m_state->contentView(), VelunarisHomeState::Discover);
    m_state->search()->setFilter(&BrowseFilters::genre, QStringLiteral("Drame"));
    QCOMPARE(m_state->contentView(), VelunarisHomeState::CatalogGrid);
    QTRY_VERIFY(item(QStringLiteral("browse-filters-0")));
    QCOMPARE(m_state->matchCount(), 3);
}

QTEST_MAIN(TestSearchFiltersUi)
#include "tst_search_filters_ui.moc"

// Pages made and destroyed a piece at a time: the paced incubation makes an
// asynchronous page over several turns of the event loop, and the content
// area's previous page leaves the screen at once but is destroyed a view's
// tiles per turn, innermost views first.

#include "incubation.h"
#include "page_disposal.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace velunaris;

namespace {

// A page of shelves, each a row of tiles, as the discover page is.
const char *kPage = R"(
import QtQuick
Item {
    width: 800; height: 600
    Column {
        objectName: "shelves"
        width: parent.width
        Repeater {
            objectName: "shelfRepeater"
            model: 6
            Item {
                width: 800; height: 100
                ListView {
                    objectName: "row" + parent.Positioner.index
                    anchors.fill: parent
                    orientation: ListView.Horizontal
                    model: 12
                    delegate: Rectangle { width: 90; height: 90; Text { text: index } }
                }
            }
        }
    }
}
)";

// The names of the views of `page` that still hold tiles.
QStringList fullViews(QQuickItem *item)
{
    QStringList names;
    if ((item->inherits("QQuickListView") || item->inherits("QQuickRepeater")) && item->property("count").toInt() > 0)
        names.append(item->objectName());
    for (QQuickItem *child : item->childItems())
        names += fullViews(child);
    return names;
}

} // namespace

class TestPagePacing : public QObject {
    Q_OBJECT

private slots:
    void pageMadeOverSeveralTurns();
    void existingControllerKept();
    void disposedPageLeavesAtOnceAndGoesInPieces();
};

void TestPagePacing::pageMadeOverSeveralTurns()
{
    QQmlEngine engine;
    installPacedIncubation(engine);
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/page.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));

    QQmlIncubator incubator(QQmlIncubator::Asynchronous);
    component.create(incubator);
    QCOMPARE(incubator.status(), QQmlIncubator::Loading);
    int turns = 0;
    QTimer counter;
    counter.setInterval(0);
    connect(&counter, &QTimer::timeout, this, [&] { ++turns; });
    counter.start();
    QTRY_VERIFY(incubator.isReady());
    counter.stop();
    std::unique_ptr<QObject> page(incubator.object());
    QVERIFY(page);
    QVERIFY2(turns > 1, qPrintable(QString::number(turns)));
    QCOMPARE(engine.incubationController()->incubatingObjectCount(), 0);
}

void TestPagePacing::existingControllerKept()
{
    QQmlEngine engine;
    QQmlIncubationController own;
    engine.setIncubationController(&own);
    installPacedIncubation(engine);
    QCOMPARE(engine.incubationController(), &own);
    engine.setIncubationController(nullptr);
}

void TestPagePacing::disposedPageLeavesAtOnceAndGoesInPieces()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/page.qml")));
    QQuickWindow window;
    window.resize(800, 600);
    QQuickItem *screen = window.contentItem();
    QPointer<QQuickItem> page(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(page, qPrintable(component.errorString()));
    page->setParentItem(screen);
    page->setParent(screen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(fullViews(page).size(), 7); // six rows and their repeater

    PageDisposal disposal;
    disposal.dispose(page);
    // Off the screen at once, destroyed later.
    QVERIFY(page);
    QVERIFY(!page->parentItem());
    QVERIFY(!page->isVisible());
    QVERIFY(screen->childItems().isEmpty());

    // Turn by turn: one view emptied per turn, the rows before their
    // repeater; then the page goes.
    QStringList order;
    for (int turn = 0; turn < 50 && page; ++turn) {
        const QStringList stillFull = fullViews(page);
        // One turn of the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!page)
            break;
        const QStringList after = fullViews(page);
        QVERIFY2(stillFull.size() - after.size() <= 1, qPrintable(stillFull.join(u',') + QStringLiteral(" → ") + after.join(u',')));
        for (const QString &name : stillFull)
            if (!after.contains(name))
                order.append(name);
    }
    QTRY_VERIFY(!page);
    QCOMPARE(order.size(), 7);
    QCOMPARE(order.last(), QStringLiteral("shelfRepeater"));
}

QTEST_MAIN(TestPagePacing)
#include "tst_page_pacing.moc"

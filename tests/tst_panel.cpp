/*
 * Runs the real Widget through its life, from its state before the first show, through the tray
 * icon, menu and tooltip, to closing it and leaving the event loop. Each test builds its own panel
 * on the stack and reads its inner parts through a WidgetProbe or by searching its children.
 * Showing the panel is what creates its tick timer, so tests that never show it have no ticks to
 * disturb them. The load test plays the server itself on the local host, and the two quit tests
 * run the application's own event loop and judge it by its exit code.
 */
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// The panel's spine: construction, first show, the tray menu and the way out.
class TestPanel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and before every data row, so no two rows
    // share a directory object. The panels are locals of the test body and are gone before
    // cleanup() releases it.
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void stateBeforeFirstShow();
    void trayIconHoldsTheClockPicture();
    void trayIconDrawsThePictureAtTraySizes_data();
    void trayIconDrawsThePictureAtTraySizes();
    void trayMenuRows();
    void rightClickOpensTheTrayMenuAtThePointer_data();
    void rightClickOpensTheTrayMenuAtThePointer();
    void trayToolTipShowsTheLines_data();
    void trayToolTipShowsTheLines();
    void trayToolTipIsLeftAloneWhileTheTextStays();
    void firstShowStartsOneTimerAndLaterShowsAddNone();
    void firstTickComesAboutATenthOfASecondAfterShow();
    void onlineToggleStartsNothing();
    void checkedStateFromCodeRunsNoHandler();
    void quitLeavesTheEventLoopAndReleasesSettings();
    void quitWhileHiddenShowsThePanelFirst();

private:
    // The tray icon is found as a child of the panel, so this works only while the panel owns it.
    // Null means no tray icon or no menu set on it.
    static QMenu *trayMenu(Widget &widget)
    {
        auto *tray = widget.findChild<QSystemTrayIcon *>();
        return tray ? tray->contextMenu() : nullptr;
    }
    // Matches the row's exact text, first match wins, and gives null when no row has it. Callers
    // trigger the result at once, so a renamed row must be renamed in them as well as in
    // trayMenuRows().
    static QAction *menuAction(Widget &widget, const QString &text)
    {
        const auto actions = trayMenu(widget)->actions();
        for (QAction *action : actions) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestPanel::stateBeforeFirstShow()
{
    Widget widget;
    WidgetProbe probe(widget);

    QVERIFY(!widget.isVisible());
    QVERIFY(!probe.started());
    // There is no timer at all yet, not merely a stopped one;
    // firstShowStartsOneTimerAndLaterShowsAddNone() covers its creation.
    QVERIFY(!probe.tickTimer());
    QVERIFY(!probe.onlineAction()->isChecked());
    QVERIFY(!probe.pinAction()->isChecked());
    QCOMPARE(probe.titleLabel()->text(), QString());
    QCOMPARE(probe.countdownLabel()->text(), QStringLiteral("..."));
    QCOMPARE(probe.scheduleUrl(), QString());
    QVERIFY(probe.schedule().isNull());
    QVERIFY(!probe.loaded() && !probe.loadFailed() && !probe.refetched());

    // Compares the whole flag set, so an extra flag such as stay-on-top fails here just as a lost
    // one does.
    QCOMPARE(widget.windowFlags(), Qt::Tool | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    QVERIFY(widget.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(widget.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(probe.mainLayout()->contentsMargins(), QMargins(5, 5, 5, 5));
    QCOMPARE(probe.mainLayout()->count(), 5); // spacer, title, countdown, spacer, 1-pixel gap
    QCOMPARE(probe.mainLayout()->itemAt(1)->widget(), probe.titleLabel());
    QCOMPARE(probe.mainLayout()->itemAt(2)->widget(), probe.countdownLabel());
    // Without a parent the settings object is not deleted along with the panel's children. Its
    // release on the way out is checked in quitLeavesTheEventLoopAndReleasesSettings().
    QVERIFY(!probe.settings()->parent());
    QCOMPARE(probe.networkManager()->parent(), &widget);
}

void TestPanel::trayIconHoldsTheClockPicture()
{
    Widget widget;
    auto *tray = widget.findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    QVERIFY(tray->isVisible());
    QVERIFY(!tray->icon().isNull());
    // An image that cannot be loaded has size 0 by 0, so this also proves that the picture is
    // built into the program.
    QCOMPARE(QImage(QStringLiteral(":/images/tray.png")).size(), QSize(512, 512));
    QCOMPARE(tray->toolTip(), QStringLiteral("...")); // what the panel shows before its first tick
}

void TestPanel::trayIconDrawsThePictureAtTraySizes_data()
{
    QTest::addColumn<int>("side");
    for (int side : {16, 20, 22, 24, 28, 32, 40, 48, 56, 64, 96, 128})
        QTest::addRow("%d px", side) << side;
}

// Whatever size a tray asks for, it gets the picture at that size, as close to a direct reduction of the 512-pixel
// original as the eye can tell, while the icon holds nothing near the original's size.
void TestPanel::trayIconDrawsThePictureAtTraySizes()
{
    QFETCH(int, side);
    Widget widget;
    const QIcon icon = widget.findChild<QSystemTrayIcon *>()->icon();

    // QIcon reduces a pixmap but does not enlarge one, so an icon without a large enough copy
    // gives a smaller result, which the size check below catches. Premultiplied pixels carry no
    // colour where they are fully transparent, so hidden colour there cannot count as a
    // difference.
    const QImage drawn = icon.pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected = QImage(QStringLiteral(":/images/tray.png"))
                                .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), QSize(side, side));
    // The icon reduces a kept copy once more; that may move an anti-aliased edge pixel a little, never the picture.
    int largestDifference = 0;
    // The sum over all channels catches a slight shift of the whole picture, which the largest
    // single difference would let through.
    qint64 totalDifference = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            for (int difference : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)}) {
                largestDifference = std::max(largestDifference, std::abs(difference));
                totalDifference += std::abs(difference);
            }
        }
    }
    // Four channels per pixel: at 16 px the divisor is 4 * 16 * 16 = 1024, so the differences may
    // add up to 1024 in all.
    const double meanDifference = double(totalDifference) / (4 * side * side);
    QVERIFY2(largestDifference <= 40 && meanDifference <= 1,
             qPrintable(QStringLiteral("off by up to %1, %2 on average").arg(largestDifference).arg(meanDifference)));

    // Together with the 128 px row, which needs a copy at least that large, this fixes the largest
    // kept copy at 128 px.
    const auto sizes = icon.availableSizes();
    QVERIFY(!sizes.isEmpty());
    for (const QSize &size : sizes)
        QVERIFY2(size.width() <= 128 && size.height() <= 128, qPrintable(QStringLiteral("keeps %1 px").arg(size.width())));
}

void TestPanel::trayMenuRows()
{
    Widget widget;
    WidgetProbe probe(widget);
    QMenu *menu = trayMenu(widget);
    QVERIFY(menu);
    QCOMPARE(menu->parent(), &widget);

    const auto actions = menu->actions();
    // Must come before the loop: a failed comparison leaves the test, so the row index never runs
    // past the two lists of five.
    QCOMPARE(actions.size(), 5);
    const QStringList texts{QStringLiteral("联网"), QStringLiteral("刷新"), QString(), QStringLiteral("置顶"),
                            QStringLiteral("退出")};
    const QList<bool> checkable{true, false, false, true, false};
    for (int row = 0; row < actions.size(); ++row) {
        QCOMPARE(actions[row]->isSeparator(), row == 2);
        QCOMPARE(actions[row]->text(), texts[row]);
        QCOMPARE(actions[row]->isCheckable(), checkable[row]);
        QVERIFY(!actions[row]->isChecked());
        if (row != 2) // the menu owns the separator it makes
            QCOMPARE(actions[row]->parent(), &widget);
    }
    // The rows and the probe's actions are the same objects, so a test may trigger a row by its
    // text and read the result through the probe.
    QCOMPARE(actions[0], probe.onlineAction());
    QCOMPARE(actions[3], probe.pinAction());
}

void TestPanel::rightClickOpensTheTrayMenuAtThePointer_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("opens");
    // The panel is 300 by 150; the lower line's label covers its middle.
    QTest::newRow("right, on the lower line") << Qt::RightButton << QPoint(150, 80) << true;
    QTest::newRow("right, in the resize border") << Qt::RightButton << QPoint(4, 4) << true;
    QTest::newRow("right, between the lines' edges") << Qt::RightButton << QPoint(150, 20) << true;
    QTest::newRow("left moves, opens nothing") << Qt::LeftButton << QPoint(150, 80) << false;
}

// Through the panel's window, as the platform delivers the click, so the move and resize handling sees it first.
void TestPanel::rightClickOpensTheTrayMenuAtThePointer()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, point);
    QFETCH(bool, opens);
    Widget widget;
    widget.show();
    // The points in the table assume this size. The offset of 100 separates panel from screen
    // coordinates: (150, 80) must open the menu at (250, 180), so passing on the unmapped point
    // would fail.
    widget.setGeometry(100, 100, 300, 150);
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QMenu *menu = trayMenu(widget);

    // Needs the menu to open without an event loop of its own; one that waited for a choice would
    // hold this call and the checks would never run.
    QTest::mouseClick(widget.windowHandle(), button, {}, point);
    QCoreApplication::processEvents();

    QCOMPARE(menu->isVisible(), opens);
    if (opens) {
        QCOMPARE(QApplication::activePopupWidget(), menu);
        QCOMPARE(menu->pos(), widget.mapToGlobal(point));
        menu->hide();
    }
}

void TestPanel::trayToolTipShowsTheLines_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("event") << QStringLiteral("期末考试") << QStringLiteral("2天 03:04:05")
                           << QStringLiteral("期末考试\n2天 03:04:05");
    // With no title the lower line stands alone, with no line break in front of it.
    QTest::newRow("status word") << QString() << QStringLiteral("加载中") << QStringLiteral("加载中");
}

void TestPanel::trayToolTipShowsTheLines()
{
    QFETCH(QString, title);
    QFETCH(QString, lower);
    QFETCH(QString, toolTip);
    Widget widget;
    WidgetProbe probe(widget);
    auto *tray = widget.findChild<QSystemTrayIcon *>();

    // From an event back to a status word too: the title's going must take its line out of the tooltip.
    probe.setLineText(probe.titleLabel(), QStringLiteral("上一个"));
    probe.setLineText(probe.titleLabel(), title);
    probe.setLineText(probe.countdownLabel(), lower);
    QCOMPARE(tray->toolTip(), toolTip);
}

// Ten ticks a second mostly write the text a line already has; those must not touch the tray.
void TestPanel::trayToolTipIsLeftAloneWhileTheTextStays()
{
    Widget widget;
    WidgetProbe probe(widget);
    auto *tray = widget.findChild<QSystemTrayIcon *>();
    probe.setLineText(probe.titleLabel(), QStringLiteral("期末考试"));
    probe.setLineText(probe.countdownLabel(), QStringLiteral("2天 03:04:05"));

    // Set on the tray directly, behind the panel's back, so even a rewrite with the identical
    // tooltip would wipe it out and be noticed.
    tray->setToolTip(QStringLiteral("marker"));
    probe.setLineText(probe.titleLabel(), QStringLiteral("期末考试"));
    probe.setLineText(probe.countdownLabel(), QStringLiteral("2天 03:04:05"));
    QCOMPARE(tray->toolTip(), QStringLiteral("marker"));

    // The new text has the same length as the old one. Equal length is enough to skip a new font
    // fit, but the tooltip must follow every change of the text itself.
    probe.setLineText(probe.countdownLabel(), QStringLiteral("2天 03:04:04"));
    QCOMPARE(tray->toolTip(), QStringLiteral("期末考试\n2天 03:04:04"));
}

void TestPanel::firstShowStartsOneTimerAndLaterShowsAddNone()
{
    Widget widget;
    WidgetProbe probe(widget);

    widget.show();
    QVERIFY(probe.started());
    // A QPointer turns null if its timer is deleted, so a timer replaced on the second show cannot
    // pass for the first.
    QPointer<QTimer> timer = probe.tickTimer();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 100);
    QCOMPARE(timer->parent(), &widget);

    widget.hide();
    widget.show();
    QCOMPARE(probe.tickTimer(), timer.data());
    // The probe shows one timer only; counting the panel's direct children would reveal a second
    // one started beside it.
    QCOMPARE(widget.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(), 1);
}

void TestPanel::firstTickComesAboutATenthOfASecondAfterShow()
{
    Widget widget;
    WidgetProbe probe(widget);

    // Started before show(), so the time measured covers the whole wait and cannot come out
    // shorter than the timer's own.
    QElapsedTimer clock;
    clock.start();
    widget.show();
    // Can be attached only after show(), since the timer does not exist earlier. No tick is lost,
    // because timeouts are delivered only once the event loop runs in wait().
    QSignalSpy ticks(probe.tickTimer(), &QTimer::timeout);
    QVERIFY(ticks.wait(2000));
    // A timer may fire a few milliseconds early on a coarse clock, never a whole tick early.
    QVERIFY2(clock.elapsed() >= 90, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ticks.count(), 1);
}

void TestPanel::onlineToggleStartsNothing()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Widget widget;
    WidgetProbe probe(widget);
    // Set before the toggle, so that a load wrongly started by it would have a working address and
    // reach the server.
    probe.scheduleUrl() = QStringLiteral("http://127.0.0.1:%1/time.json").arg(server.serverPort());

    menuAction(widget, QStringLiteral("联网"))->trigger();
    QVERIFY(probe.onlineAction()->isChecked());
    // Gives such a request time to arrive; checking at once would pass even if one were on its
    // way.
    QTest::qWait(200);
    QVERIFY(!server.hasPendingConnections());
    QVERIFY(!probe.loaded() && !probe.loadFailed());
    QCOMPARE(probe.countdownLabel()->text(), QStringLiteral("..."));

    // The contrast: "刷新" does reach the server, with exactly one request.
    menuAction(widget, QStringLiteral("刷新"))->trigger();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *connection = server.nextPendingConnection();
    // Waits for the blank line that ends the request's headers. peek() leaves the bytes in the
    // socket, so readAll() below still gets the request from its first character.
    QTRY_VERIFY(connection->peek(4096).contains("\r\n\r\n"));
    QVERIFY(connection->readAll().startsWith("GET /time.json "));

    // End that load here (the load guard is process-wide): offline, the failed reply's retry reads the local
    // file, which does not exist.
    probe.onlineAction()->setChecked(false);
    connection->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The failure is reported only after the local retry has failed too, so the check that follows
    // proves the retry did not go back to the server.
    QTRY_VERIFY(probe.loadFailed());
    QVERIFY(!server.hasPendingConnections());
}

void TestPanel::checkedStateFromCodeRunsNoHandler()
{
    Widget widget;
    WidgetProbe probe(widget);
    QSignalSpy pinTriggered(probe.pinAction(), &QAction::triggered);
    QSignalSpy onlineTriggered(probe.onlineAction(), &QAction::triggered);

    // setChecked() emits toggled() but not triggered(), which comes only from a user's choice or
    // trigger().
    probe.pinAction()->setChecked(true);
    probe.onlineAction()->setChecked(true);

    QCOMPARE(pinTriggered.count(), 0);
    QCOMPARE(onlineTriggered.count(), 0);
    // The counts would miss a handler tied to toggled(), which does fire here. The unchanged flag
    // and the still hidden panel cover that case for the pin row.
    QVERIFY(!widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!widget.isVisible());
}

void TestPanel::quitLeavesTheEventLoopAndReleasesSettings()
{
    Widget widget;
    WidgetProbe probe(widget);
    widget.show();
    // Both are watched through QPointer, which turns null on deletion, so they can be tested after
    // the objects are gone.
    QPointer<QSettings> settings = probe.settings();
    QPointer<QNetworkAccessManager> manager = probe.networkManager();

    // Queued to run inside exec(), because a quit requested before the loop starts has no effect
    // on it.
    QTimer::singleShot(0, &widget, [&] { menuAction(widget, QStringLiteral("退出"))->trigger(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // only if the quit never comes
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(!widget.isVisible());
    // No event loop runs any more, so deletions still queued by deleteLater() are carried out here
    // by hand. The panel itself is still alive, so the nulls below come from quitting and not from
    // its destructor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(settings.isNull());
    QVERIFY(manager.isNull());
}

// Counts the show events a widget receives.
class ShowCounter : public QObject
{
public:
    int shows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // False passes the event on, so the panel still handles its own show.
        return false;
    }
};

void TestPanel::quitWhileHiddenShowsThePanelFirst()
{
    Widget widget;
    widget.show();
    widget.hide();
    ShowCounter counter;
    // Installed after the first show and hide, so the count starts at zero with the panel hidden.
    widget.installEventFilter(&counter);

    // Closes the panel directly, where the test above goes through the tray row; this way out must
    // end the loop with code 0 too.
    QTimer::singleShot(0, &widget, [&] { widget.close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // close() sends no show event of its own, so the one counted is the panel being shown again on
    // its way out.
    QCOMPARE(counter.shows, 1);
    QVERIFY(!widget.isVisible());
}

// All tests run in one process under one application object, so process-wide state such as the
// load guard carries over from test to test. A test that starts a load has to see it finished, as
// onlineToggleStartsNothing() does.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"

#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Makes the X screen smaller for as long as it lives, as a laptop does when its external monitor goes away.
// Xvfb can only show a mode that a client made, and forgets it when that client goes, so the screen is shrunk
// through a connection of its own and set back before it closes.
class SmallerScreen
{
public:
    explicit SmallerScreen(const QSize &size) : connection(xcb_connect(nullptr, nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        resources = xcb_randr_get_screen_resources_reply(
            connection, xcb_randr_get_screen_resources(connection, root->root), nullptr);
        if (!resources || resources->num_crtcs < 1 || resources->num_outputs < 1)
            return;
        crtc = xcb_randr_get_screen_resources_crtcs(resources)[0];
        output = xcb_randr_get_screen_resources_outputs(resources)[0];
        xcb_randr_get_crtc_info_reply_t *info =
            xcb_randr_get_crtc_info_reply(connection, xcb_randr_get_crtc_info(connection, crtc, 0), nullptr);
        if (!info)
            return;
        originalMode = info->mode;
        std::free(info);
        originalSize = QSize(root->width_in_pixels, root->height_in_pixels);

        // A name of its own: the mode of the last instance may not be gone yet.
        static int made = 0;
        const QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + '-'
                                + QByteArray::number(++made);
        xcb_randr_mode_info_t mode{};
        mode.width = mode.hsync_start = mode.hsync_end = mode.htotal = uint16_t(size.width());
        mode.height = mode.vsync_start = mode.vsync_end = mode.vtotal = uint16_t(size.height());
        mode.name_len = uint16_t(name.size());
        xcb_randr_create_mode_reply_t *created = xcb_randr_create_mode_reply(
            connection, xcb_randr_create_mode(connection, root->root, mode, name.size(), name.constData()), nullptr);
        if (!created)
            return;
        xcb_randr_add_output_mode(connection, output, created->mode);
        applied = setCrtc(created->mode) && setScreenSize(size);
        std::free(created);
    }

    ~SmallerScreen()
    {
        // Larger screen first: a mode never reaches past the screen's edge.
        if (applied)
            setScreenSize(originalSize) && setCrtc(originalMode);
        std::free(resources);
        xcb_disconnect(connection);
    }

    bool applied = false;

private:
    bool setCrtc(xcb_randr_mode_t mode)
    {
        xcb_randr_set_crtc_config_reply_t *reply = xcb_randr_set_crtc_config_reply(
            connection,
            xcb_randr_set_crtc_config(connection, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, mode,
                                      XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
            nullptr);
        const bool ok = reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        std::free(reply);
        return ok;
    }

    bool setScreenSize(const QSize &size)
    {
        // About 96 dots per inch, as Xvfb has by default.
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_randr_set_screen_size_checked(connection, root->root, uint16_t(size.width()),
                                                          uint16_t(size.height()), uint32_t(size.width() * 254 / 960),
                                                          uint32_t(size.height() * 254 / 960)));
        std::free(error);
        return !error;
    }

    xcb_connection_t *connection;
    xcb_screen_t *root = nullptr;
    xcb_randr_get_screen_resources_reply_t *resources = nullptr;
    xcb_randr_crtc_t crtc = 0;
    xcb_randr_output_t output = 0;
    xcb_randr_mode_t originalMode = 0;
    QSize originalSize;
};

} // namespace

// The panel against its screen on a real X server with a window manager: a screen that shrinks while the panel
// runs, and a window manager's resize, both bounded by the screen's free area.
class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void screenShrinks_data();
    void screenShrinks();
    void longTitleFollowsTheScreen();
    void windowManagerResizeStopsAtTheFreeArea();

private:
    void startAt(const QRect &geometry);

    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
    std::unique_ptr<Widget> panel;
};

void TestScreens::init()
{
    workingDirectory.reset(new TemporaryWorkingDirectory);
    panel.reset(new Widget);
}

void TestScreens::cleanup()
{
    panel.reset();
    workingDirectory.reset();
}

// A real start (settings, bounds, tick), then the place the user dragged the panel to.
void TestScreens::startAt(const QRect &geometry)
{
    QTRY_COMPARE(panel->screen()->geometry(), QRect(0, 0, 1920, 1080)); // the last test's screen is back
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    panel->setGeometry(geometry);
    QTRY_COMPARE(panel->geometry(), geometry);
    QTest::qWait(100); // the window manager's own reply to the move
    QCOMPARE(panel->geometry(), geometry);
}

void TestScreens::screenShrinks_data()
{
    QTest::addColumn<QRect>("before");
    QTest::addColumn<bool>("rescued");

    QTest::newRow("left wholly outside") << QRect(1400, 300, 200, 150) << true;
    QTest::newRow("below, wholly outside") << QRect(300, 900, 200, 150) << true;
    QTest::newRow("partly visible stays") << QRect(900, 300, 200, 150) << false;
}

void TestScreens::screenShrinks()
{
    QFETCH(QRect, before);
    QFETCH(bool, rescued);
    startAt(before);

    SmallerScreen smaller(QSize(1024, 768));
    QVERIFY(smaller.applied);
    QTRY_COMPARE(panel->screen()->geometry(), QRect(0, 0, 1024, 768));
    QTRY_VERIFY(QRect(0, 0, 1024, 768).contains(panel->screen()->availableGeometry()));
    QTest::qWait(300); // the window manager has its say too

    const QRect available = panel->screen()->availableGeometry();
    // Back at the start's default place: 150 pixels in from the free area's top-right corner.
    const QRect expected = rescued ? QRect(QPoint(1023 - 200 - 150, available.top() + 150), before.size()) : before;
    QTRY_COMPARE(panel->geometry(), expected);
    QVERIFY(available.intersects(panel->geometry()));
}

// The title is cut to the free area of the screen the panel is on, and cut again when that area shrinks.
void TestScreens::longTitleFollowsTheScreen()
{
    startAt(QRect(100, 100, 200, 150));
    WidgetProbe probe(*panel);
    probe.tickTimer()->stop();
    probe.setLineText(probe.titleLabel(), QStringLiteral("Launch of ").repeated(300));
    QTRY_VERIFY(panel->width() > 1024);
    QVERIFY(panel->width() <= 1920);

    SmallerScreen smaller(QSize(1024, 768));
    QVERIFY(smaller.applied);
    QTRY_COMPARE(panel->screen()->geometry(), QRect(0, 0, 1024, 768));
    QTRY_VERIFY(panel->width() <= panel->screen()->availableGeometry().width());
    QVERIFY(probe.titleLabel()->text().endsWith(QChar(0x2026)));
}

// A window manager asked for a size far past the screen (an X window can be 32767 pixels wide) keeps the panel
// within the free area, painted.
void TestScreens::windowManagerResizeStopsAtTheFreeArea()
{
    startAt(QRect(100, 100, 200, 150));
    const QRect available = panel->screen()->availableGeometry();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowsize"), QString::number(panel->windowHandle()->winId()),
                                QStringLiteral("30000"), QStringLiteral("20000")}),
             0);
    QTest::qWait(300);
    QTRY_VERIFY(panel->width() > 200);
    QVERIFY2(panel->width() <= available.width() && panel->height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2").arg(panel->width()).arg(panel->height())));
}

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"

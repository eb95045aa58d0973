// The first web page on a real X server: its OpenGL surface makes Qt create the main window's
// native window anew, and the new one must open where the user left the old one.
#include "app/main_window.h"
#include "event_wait.h"
#include "ui/support/support_web_page.h"

#include <qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

bool waitFor(auto done) {
    return event_wait::runEventsUntil(done, 20s);
}

xcb_connection_t* x11() {
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// Where the X server has the window's client area, in root coordinates.
QPoint serverPlace(const QWidget& window) {
    xcb_connection_t* connection = x11();
    const xcb_window_t id = static_cast<xcb_window_t>(window.internalWinId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr),
        &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

// Moves the window as a window manager or the user does: on the server, not through Qt.
void moveOnServer(const QWidget& window, QPoint to) {
    xcb_connection_t* connection = x11();
    const std::uint32_t values[] = {static_cast<std::uint32_t>(to.x()),
                                    static_cast<std::uint32_t>(to.y())};
    xcb_configure_window(connection, static_cast<xcb_window_t>(window.internalWinId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
}

class MainWindowPlaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Offscreen, a web view never re-creates the window: there is nothing to see.
        if (x11() == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }
};

TEST_F(MainWindowPlaceTest, TheFirstWebPageLeavesTheWindowWhereTheUserMovedIt) {
    MainWindow window;
    auto* content = new QWidget;
    window.setContent(content);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.windowHandle()->isExposed(); }));
    const QPoint moved = window.geometry().topLeft() + QPoint(-180, -120);
    moveOnServer(window, moved);
    ASSERT_TRUE(waitFor([&] { return window.geometry().topLeft() == moved; }));
    const WId before = window.internalWinId();

    support::SupportWebViewSetup setup;
    // Owned by its parent, as in the support screens.
    support::SupportWebView* view = support::makeSupportWebView(setup, content);
    view->loadBlankPage(true);
    view->widget()->show();
    ASSERT_TRUE(waitFor([&] { return window.windowHandle()->isExposed(); }));

    // The new native window (if Qt made one) is where the old one was, on the server too.
    EXPECT_EQ(window.geometry().topLeft(), moved)
        << "window id " << before << " -> " << window.internalWinId();
    EXPECT_TRUE(waitFor([&] { return serverPlace(window) == moved; }))
        << "on the server at " << serverPlace(window).x() << "," << serverPlace(window).y();
}

}  // namespace
}  // namespace qox::app

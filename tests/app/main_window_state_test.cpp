// The main window's normal size across a new native window. The first web page's OpenGL surface
// makes Qt destroy the window's native window and create another (on X11; offscreen a web view
// needs none, so the test asks for the new one the way Qt does).
#include "app/main_window.h"
#include "event_wait.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

bool waitFor(auto done) {
    return event_wait::runEventsUntil(done, 10s);
}

class RecreatedWindow : public MainWindow {
  public:
    // What Qt does when a child needs another kind of surface than the window has.
    void recreateNativeWindow() {
        destroy();
        create();
    }
};

TEST(MainWindowStateTest, UnMaximisedAfterANewNativeWindowTheWindowTakesItsNormalSizeBack) {
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state);
        RecreatedWindow window;
        window.setContent(new QWidget);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.windowHandle()->isExposed(); }));
        const QSize normal = window.size();
        ASSERT_EQ(normal, QSize(MainWindow::kWidth, MainWindow::kHeight));
        window.setWindowState(state);
        ASSERT_TRUE(waitFor([&] { return window.size() != normal; }));
        const QSize large = window.size();
        const WId before = window.internalWinId();

        window.recreateNativeWindow();
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.windowHandle()->isExposed(); }));
        ASSERT_NE(window.internalWinId(), before);
        EXPECT_EQ(window.windowState(), state);
        EXPECT_TRUE(waitFor([&] { return window.size() == large; })) << "the state is kept";

        window.setWindowState(Qt::WindowNoState);
        EXPECT_TRUE(waitFor([&] { return window.size() == normal; }))
            << window.width() << "x" << window.height();
    }
}

}  // namespace
}  // namespace qox::app

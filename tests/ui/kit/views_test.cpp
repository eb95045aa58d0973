/*
 * Exercises small parts of the user interface separately: the base screen's connect check and
 * notifications, a few cell views, the life of a popover, and the VPN controls over an SDK with
 * little or no environment. The controls answer slow requests through callbacks on the GUI thread,
 * so those tests turn the Qt event loop until the answer is in. The popover test has no running
 * loop and delivers the deferred delete itself. The log sink is shared by the process and is put
 * back after use.
 */
#include "platform/log.h"
#include "ui/kit/anchored_popover.h"
#include "ui/kit/base_view_controller.h"
#include "ui/kit/fakes.h"
#include "ui/kit/small_cells.h"
#include "ui/kit/vpn_controls.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace qox::kit {
namespace {

TEST(BaseViewControllerTest, WithoutAGateNothingConnectsAndNothingIsPosted) {
    platform::NotificationCenter center;
    int posts = 0;
    auto recorder = center.addScopedObserver("AppShowController",
                                             [&posts](const platform::Notification&) { ++posts; });
    // Without a gate the screen has no way to this center, so its showMenu adds nothing to the
    // count.
    BaseViewController bare(nullptr);
    EXPECT_FALSE(bare.canUserConnect());
    bare.showMenu();

    BaseViewController screen(std::make_shared<ConnectGate>(nullptr, nullptr, &center));
    EXPECT_FALSE(screen.canUserConnect());  // no user: no name
    screen.showMenu();
    screen.back();
    // One post comes from showMenu and one from back, both on the screen that has a gate. A user
    // is not needed for these, only for connecting.
    EXPECT_EQ(posts, 2);
}

TEST(SmallCellsTest, OutletsAndMessage) {
    UpdateView update;
    update.setMessage(std::string("Looking <b>now</b>"));
    // The message reaches the label with its tags as written, neither escaped nor stripped.
    EXPECT_EQ(update.findChild<QLabel*>(QStringLiteral("updateMessage"))->text(),
              QStringLiteral("Looking <b>now</b>"));
    update.setMessage(std::nullopt);
    EXPECT_FALSE(update.message());
    EmptyCellView empty;
    DedicatedIPCellView dedicated;
    EXPECT_EQ(empty.lblTitle()->objectName(), QStringLiteral("lblTitle"));
    EXPECT_NE(dedicated.imgView(), nullptr);
}

TEST(AnchoredPopoverTest, EscapeClosesItOnceAndItGoesAway) {
    QWidget window;
    window.resize(300, 200);
    auto* anchor = new QLabel(QStringLiteral("info"), &window);
    window.show();
    int closes = 0;
    // QPointer turns null when the popover is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<AnchoredPopover> popover =
        new AnchoredPopover(new QLabel(QStringLiteral("tip")), anchor);
    popover->setOnClose([&closes] { ++closes; });
    popover->showAnchored();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    QTest::keyClick(popover.data(), Qt::Key_Escape);
    // deleteLater only queues an event that waits for an event loop. None is running here, so the
    // event is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    // Closing and then being destroyed must count as one close for the owner.
    EXPECT_EQ(closes, 1);
}

TEST(VpnControlsTest, WithoutAManagerStatusIsZeroAndActionsOnlyLog) {
    std::vector<std::string> lines;
    // The sink writes to a local vector, so the previous one has to be restored before the test
    // returns.
    auto previous =
        platform::Log::setSink([&lines](std::string_view line) { lines.emplace_back(line); });
    SdkVpnControls controls(std::make_shared<sdk::VpnSdk>(sdk::SdkEnvironment{}));
    EXPECT_EQ(controls.status(), 0);
    controls.cancel();
    // The reconnect logs its missing store and manager, one line each.
    controls.reconnectAsNewAttempt(nullptr, "1");
    platform::Log::setSink(previous);
    // The reconnect accounts for two lines and the cancel for the third.
    EXPECT_EQ(lines.size(), 3u);
}

// Plays the installed helper. It answers getVersion with a one-element list while answers is true;
// otherwise it returns the time-out error at once, without waiting for the time it was given.
struct VersionHelper : sdk::HelperConnection {
    Result<nlohmann::json> call(const std::vector<std::string>& arguments,
                                std::chrono::milliseconds) override {
        if (answers && arguments == std::vector<std::string>{"getVersion"}) {
            return nlohmann::json::array({"1.0.0"});
        }
        return Error{"XPCConnection", 3, "No reply within the time-out", {}};
    }
    // Atomic because the SDK may call from a worker thread while the test changes the flag.
    std::atomic<bool> answers{true};
};

TEST(VpnControlsTest, TheGuiKeepsTurningWhileTheHelperInstalls) {
    sdk::SdkEnvironment environment;
    // A slow installer that succeeds: the GUI must turn while it runs.
    environment.installerCommand = {"/bin/sh", "-c", "sleep 0.3"};
    // A helper that answers once installed, and is gone again for the check below.
    auto versionHelper = std::make_shared<VersionHelper>();
    environment.helper = versionHelper;
    SdkVpnControls controls(std::make_shared<sdk::VpnSdk>(environment));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    std::optional<Result<bool>> installed;
    bool onGuiThread = false;
    controls.installHelper([&](Result<bool> result) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        installed = result;
    });
    EXPECT_FALSE(installed);  // returns at once
    // The 20000 ms are an upper limit; the wait ends as soon as the callback has stored a result.
    ASSERT_TRUE(QTest::qWaitFor([&installed] { return installed.has_value(); }, 20000));
    EXPECT_TRUE(installed->ok() && installed->value());
    EXPECT_TRUE(onGuiThread);
    // A tick every 10 ms during a sleep of 0.3 s makes about 30. Asking for more than 5 leaves
    // room for a slow machine, yet a blocked event loop would fail.
    EXPECT_GT(ticks, 5);
    versionHelper->answers = false;

    bool answered = false;
    // Starts as true, so the false expected below can only come from the callback.
    bool helper = true;
    controls.isHelperInstalled([&](bool present) {
        helper = present;
        // Set last, because the wait ends on it. On a wrong thread it stays false and the wait
        // runs into its limit.
        answered = QThread::currentThread() == qApp->thread();
    });
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered; }, 20000));
    EXPECT_FALSE(helper);  // the helper is silent: false, on the main queue too
}

}  // namespace
}  // namespace qox::kit

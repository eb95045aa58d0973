/*
 * Drives one update check from start to failure on a real, shown window. The handler gets a fake
 * check that only stores its completion, so the test decides when the answer comes: first it
 * inspects the checking sheet while the check is pending, then it passes an error and inspects the
 * alert that took the sheet's place. Both states are also saved as images.
 */
#include "app/status_menu_options_handler.h"
#include "launch_fakes.h"
#include "store_test_support.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/small_cells.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QLabel>

#include <vector>

#include <gtest/gtest.h>

namespace qox::app {
namespace {

// The kit's widgets carry no meta-object of their own: they are found by object name.
std::vector<QWidget*> dialogsOf(QWidget& window) {
    std::vector<QWidget*> found;
    for (auto* child : window.findChildren<QWidget*>(QStringLiteral("alertDialog"))) {
        // A dialog that is closed but not yet deleted is still a child of the window, so hidden
        // ones are left out.
        if (child->isVisible()) found.push_back(child);
    }
    return found;
}

// Gives null when the dialog holds no such view, since the cast keeps a null pointer null; the
// test relies on this both ways.
kit::UpdateView* updateViewOf(QWidget& dialog) {
    return static_cast<kit::UpdateView*>(dialog.findChild<QWidget*>(QStringLiteral("UpdateView")));
}

void saveGrab(QWidget& widget, const char* name) {
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    // Lightness runs from 0 to 255, so a grey of 30 near the corner passes and an unpainted white
    // 255 fails.
    EXPECT_LT(QColor(image.pixel(2, 2)).lightness(), 80) << name;
    EXPECT_TRUE(image.save(
        QStringLiteral("%1/%2.png").arg(QStringLiteral(QOX_GRABS_DIR), QString::fromLatin1(name))));
}

// The status menu's update check on a real window: the checking sheet, then what a failing
// check shows.
TEST(UpdateCheckSheet, AFailingCheckClosesTheSheetAndShowsTheError) {
    kit::WindowRegistry windows;
    QWidget window;
    window.resize(760, 500);
    windows.add(&window);
    window.show();
    auto localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    platform::NotificationCenter center;
    std::function<void(Result<launch::CheckUpdateVersionModel>)> pending;

    StatusMenuOptionsHandler::Services services;
    services.engine = std::make_shared<launch::RecordingLaunchEngine>();
    services.alerts.presenter = std::make_shared<kit::WidgetAlertPresenter>(windows, localizer);
    services.alerts.localizer = localizer;
    services.checkForUpdate = [&](bool, auto completion) { pending = std::move(completion); };
    services.updateView = [](const std::string& message) {
        // The message is captured by value because the factory runs later, once there is a parent
        // to own the view.
        return kit::AlertAccessory{kit::AccessoryFactory([message](QWidget* parent) {
            auto* view = new kit::UpdateView(parent);
            view->setMessage(message);
            return static_cast<QWidget*>(view);
        })};
    };
    core::store_test::StoreFixture stores;
    services.preference = std::make_shared<core::PreservedPreferences>(stores.preserved());
    // Only the address is passed, so `center` is declared before the handler and outlives it.
    services.center = &center;
    StatusMenuOptionsHandler handler(std::move(services));

    handler.checkForUpdate();
    QApplication::processEvents();
    auto sheets = dialogsOf(window);
    ASSERT_EQ(sheets.size(), 1u);
    QWidget* sheet = sheets[0];
    auto* view = updateViewOf(*sheet);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->message(), localizer->string("update.check.alert.message"));
    saveGrab(*sheet, "update-checking-sheet");

    ASSERT_TRUE(pending);
    pending(Error{"QoxVPNError", -1009, "The Internet connection appears to be offline."});
    QApplication::processEvents();
    // A plain processEvents() does not carry out deleteLater() requests, so they are delivered
    // here; `sheet` and `view` must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto dialogs = dialogsOf(window);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(updateViewOf(*dialogs[0]), nullptr);  // the checking sheet is gone
    bool errorShown = false;
    for (auto* label : dialogs[0]->findChildren<QLabel*>()) {
        errorShown |= label->text().contains(QStringLiteral("appears to be offline"));
    }
    EXPECT_TRUE(errorShown);
    EXPECT_EQ(dialogs[0]->windowTitle().toStdString(), localizer->string("alert.title.error"));
    saveGrab(*dialogs[0], "update-check-failed");
}

}  // namespace
}  // namespace qox::app

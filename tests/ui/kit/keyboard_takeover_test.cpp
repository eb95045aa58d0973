// Alerts and the in-window popup take the keyboard when they show. Keys go where a real key
// press goes (the focus window's focus widget). Offscreen every shown window is made active; on
// a real X server without a window manager (ui_kit_keyboard_xvfb) only one that asks is.
#include "alert_catalogue_table.h"
#include "event_wait.h"
#include "platform/bundle.h"
#include "typed_children.h"
#include "ui/kit/alert.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/in_window_popup.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qox::kit {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done) {
    return event_wait::runEventsUntil(done, 10s);
}

bool active(QWidget* window) {
    return waitFor([window] { return QApplication::activeWindow() == window; });
}

// The alerts' answers, passed on to the widgets that show them.
class RecordingPresenter : public AlertPresenter {
  public:
    explicit RecordingPresenter(std::shared_ptr<AlertPresenter> shown) : shown_(std::move(shown)) {}
    void present(AlertSpec spec, Completion completion) override {
        shown_->present(std::move(spec), [this, completion](int response) {
            responses.push_back(response);
            if (completion) completion(response);
        });
    }
    bool canPresent(const AlertSpec& spec) const override { return shown_->canPresent(spec); }
    void dismissAttachedSheet() override { shown_->dismissAttachedSheet(); }
    void dismissSheet(const std::string& sheetId) override { shown_->dismissSheet(sheetId); }

    std::vector<int> responses;

  private:
    std::shared_ptr<AlertPresenter> shown_;
};

struct TwoWindows {
    TwoWindows() {
        auto made = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
        EXPECT_TRUE(made->setLanguage("en").ok());
        presenter = std::make_shared<RecordingPresenter>(
            std::make_shared<WidgetAlertPresenter>(registry, made));
        context.presenter = presenter;
        context.localizer = made;
        main->resize(760, 500);
        registry.add(main.get());
        main->show();
        // The user works in another window of the app when the alert comes.
        other->resize(300, 200);
        other->move(400, 300);
        other->show();
        other->activateWindow();
        EXPECT_TRUE(active(other.get()));
    }
    ~TwoWindows() {
        other.reset();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    AlertDialog* alert() const { return qox::testing::childOfType<AlertDialog>(*main); }

    WindowRegistry registry;
    std::unique_ptr<QWidget> main = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> other = std::make_unique<QWidget>();
    std::shared_ptr<RecordingPresenter> presenter;
    AlertContext context;
};

struct AlertKeyCase {
    const char* name;
    std::function<void(Alert&, QWidget* main)> show;
    Qt::Key key;
    int response;
};

TEST(KeyboardTakeoverTest, AnAlertThatComesUpIsActiveAndAnswersReturnAndEscape) {
    const AlertKeyCase cases[] = {
        {"kill switch, Return",
         [](Alert& alert, QWidget* main) { alert.showKillSwitchCannotChange(main); },
         Qt::Key_Return, AlertSpec::kFirstButton},
        {"rating question, Escape", [](Alert& alert, QWidget*) { alert.showRateApp(false); },
         Qt::Key_Escape, AlertSpec::kSecondButton},
        {"rating question, Return", [](Alert& alert, QWidget*) { alert.showRateApp(false); },
         Qt::Key_Return, AlertSpec::kFirstButton},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TwoWindows f;
        item.show(*Alert::make(f.context), f.main.get());
        ASSERT_TRUE(waitFor([&] { return f.alert() != nullptr && f.alert()->isVisible(); }));
        AlertDialog* alert = f.alert();
        ASSERT_TRUE(active(alert)) << "still active: " << QApplication::activeWindow();
        EXPECT_EQ(QApplication::focusWidget(), alert->button(0));

        QTest::keyClick(static_cast<QWidget*>(nullptr), item.key);
        ASSERT_TRUE(waitFor([&] { return !f.presenter->responses.empty(); }));
        EXPECT_EQ(f.presenter->responses, std::vector<int>{item.response});
    }
}

// A key pressed on the keyboard: the desktop gives it to the window that has the keyboard, and a
// window behind a modal one drops it.
void pressKey(Qt::Key key) {
    QWindow* focus = QGuiApplication::focusWindow();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key);
}

// The alert on screen, once one is.
AlertDialog* shownAlert() {
    AlertDialog* alert = nullptr;
    waitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<AlertDialog*>(widget);
            if (dialog && dialog->isVisible()) alert = dialog;
        }
        return alert != nullptr;
    });
    return alert;
}

// Every alert the app raises comes up active over the window the user works in, and Return gives
// its default (first) button. Escape gives its inert button; where every button acts, Escape
// does nothing and the alert waits for a button.
TEST(KeyboardTakeoverTest, EveryAlertTakesReturnAsItsDefaultAndEscapeAsItsCancel) {
    test::KitFixture catalogue;
    const auto rows = test::catalogue();
    for (const auto& row : rows) row.show(catalogue);
    ASSERT_EQ(catalogue.presenter->shown.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(rows[index].name) +
                         (key == Qt::Key_Return ? ", Return" : ", Escape"));
            TwoWindows f;
            AlertSpec spec = catalogue.presenter->shown[index].spec;
            spec.accessory.reset();
            if (spec.target == AlertTarget::GivenWindow) spec.window = f.main.get();
            const std::optional<int> declining = rows[index].declining;
            auto answer = [key, declining, &f] {
                AlertDialog* alert = shownAlert();
                ASSERT_NE(alert, nullptr);
                ASSERT_TRUE(active(alert)) << "still active: " << QApplication::activeWindow();
                pressKey(key);
                if (key == Qt::Key_Return || declining) return;
                QCoreApplication::processEvents();
                EXPECT_TRUE(alert->isVisible()) << "closed by Escape";
                EXPECT_TRUE(f.presenter->responses.empty());
                pressKey(Qt::Key_Return);
            };
            // An application-modal alert runs its own loop: the user answers inside it.
            if (spec.target == AlertTarget::ApplicationModal) QTimer::singleShot(0, answer);
            f.presenter->present(spec, {});
            if (spec.target != AlertTarget::ApplicationModal) answer();
            ASSERT_TRUE(waitFor([&] { return !f.presenter->responses.empty(); }));
            const int expected =
                key == Qt::Key_Escape && declining ? *declining : AlertSpec::kFirstButton;
            EXPECT_EQ(f.presenter->responses, std::vector<int>{expected});
            EXPECT_TRUE(waitFor([&] { return f.alert() == nullptr || !f.alert()->isVisible(); }));
        }
    }
}

// The desktop may hand the keyboard to a window under the alert: the window manager's choice, or,
// on a bare X server, the account sheet's window that opened on its own before the alert. The
// alert in front takes the keyboard back, so Escape and Return pressed then reach it.
TEST(KeyboardTakeoverTest, TheAlertInFrontTakesTheKeyboardBackFromTheWindowsUnderIt) {
    const struct {
        const char* name;
        bool overSheet;
        Qt::Key key;
        int response;
    } cases[] = {
        {"over the account sheet, Escape", true, Qt::Key_Escape, AlertSpec::kSecondButton},
        {"over the account sheet, Return", true, Qt::Key_Return, AlertSpec::kFirstButton},
        {"over the window, Escape", false, Qt::Key_Escape, AlertSpec::kSecondButton},
        {"over the window, Return", false, Qt::Key_Return, AlertSpec::kFirstButton},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TwoWindows f;
        QPointer<QDialog> sheet;
        if (item.overSheet) {
            // As the sign-in screen opens it: window-modal, outside the window's sheet queue.
            sheet = new QDialog(f.main.get());
            sheet->setObjectName(QStringLiteral("accountSheet"));
            sheet->resize(400, 300);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
            ASSERT_TRUE(active(sheet));
        }
        // The account the sheet offers to leave is disabled: the tray's Connect says so.
        Alert::make(f.context)->showUserDisabled();
        AlertDialog* alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        QWidget* under = item.overSheet ? static_cast<QWidget*>(sheet) : f.main.get();
        under->activateWindow();
        QCoreApplication::processEvents();
        ASSERT_TRUE(active(alert)) << "the keyboard stays with " << QApplication::activeWindow();
        pressKey(item.key);
        ASSERT_TRUE(waitFor([&] { return !f.presenter->responses.empty(); }));
        EXPECT_EQ(f.presenter->responses, std::vector<int>{item.response});
        if (sheet) {
            EXPECT_TRUE(sheet->isVisible());
            delete sheet;
        }
    }
}

// An alert that waited behind another takes the keyboard when its turn comes.
TEST(KeyboardTakeoverTest, AnAlertThatWaitedTakesTheKeyboardInItsTurn) {
    TwoWindows f;
    Alert::make(f.context)->showRateApp(false);
    Alert::make(f.context)->showUserDisabled();
    AlertDialog* first = shownAlert();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(active(first));
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return f.presenter->responses.size() == 1; }));
    AlertDialog* second = nullptr;
    ASSERT_TRUE(waitFor([&] {
        second = shownAlert();
        return second != nullptr && second->spec().message.value == "user.disable.popup.title";
    }));
    ASSERT_TRUE(active(second));
    pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return f.presenter->responses.size() == 2; }));
    EXPECT_EQ(f.presenter->responses,
              (std::vector<int>{AlertSpec::kFirstButton, AlertSpec::kSecondButton}));
}

// A window with controls the popup covers: each counts its clicks.
struct CoveredWindow {
    CoveredWindow() {
        window->resize(760, 500);
        auto* layout = new QVBoxLayout(window.get());
        for (int index = 0; index < 2; ++index) {
            auto* button = new QPushButton(QStringLiteral("beneath %1").arg(index), window.get());
            QObject::connect(button, &QPushButton::clicked, [this] { ++clicksBeneath; });
            layout->addWidget(button);
            beneath.push_back(button);
        }
        window->show();
        window->activateWindow();
        EXPECT_TRUE(active(window.get()));
        popup = InWindowPopup::show(
            window.get(), {"Title", "Message", "Cancel", "Confirm"}, [this] { ++cancels; },
            [this] { ++confirms; });
    }
    ~CoveredWindow() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool focusInPopup() const {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && popup->popupView() != nullptr &&
               popup->popupView()->isAncestorOf(focus);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::vector<QPushButton*> beneath;
    InWindowPopup* popup = nullptr;
    int clicksBeneath = 0;
    int cancels = 0;
    int confirms = 0;
};

TEST(KeyboardTakeoverTest, TheInWindowPopupKeepsTabAndSpaceAndEscapeCancelsIt) {
    CoveredWindow f;
    ASSERT_TRUE(f.focusInPopup());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "popupConfirm");

    // Forward and back, Tab visits the popup's two buttons and nothing else.
    QSet<QString> reached;
    for (const bool forward : {true, true, true, true, false, false, false}) {
        f.key(forward ? Qt::Key_Tab : Qt::Key_Backtab,
              forward ? Qt::NoModifier : Qt::ShiftModifier);
        ASSERT_TRUE(f.focusInPopup())
            << "the focus left the popup for " << QApplication::focusWidget();
        reached.insert(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(reached, (QSet<QString>{"popupCancel", "popupConfirm"}));

    // A control beneath that takes the focus by itself hands it back.
    f.beneath.front()->setFocus();
    EXPECT_TRUE(f.focusInPopup());
    EXPECT_EQ(f.clicksBeneath, 0);

    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.cancels, 1);
    EXPECT_EQ(f.confirms, 0);
    ASSERT_TRUE(
        waitFor([&] { return f.window->findChild<QWidget*>("popupBackground") == nullptr; }));
    EXPECT_EQ(f.clicksBeneath, 0);
}

TEST(KeyboardTakeoverTest, SpaceActsOnThePopupsFocusedButtonOnly) {
    CoveredWindow f;
    ASSERT_TRUE(f.focusInPopup());
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Tab);
    ASSERT_TRUE(f.focusInPopup());
    const bool onConfirm = QApplication::focusWidget()->objectName() == "popupConfirm";
    f.key(Qt::Key_Space);
    EXPECT_EQ(f.clicksBeneath, 0);
    EXPECT_EQ(f.confirms + f.cancels, 1);
    EXPECT_EQ(f.confirms, onConfirm ? 1 : 0);
}

}  // namespace
}  // namespace qox::kit

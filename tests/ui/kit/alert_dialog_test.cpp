/*
 * Drives the alert dialogs as real widgets: tests hand specs to the widget presenter, which finds
 * a window in the registry and puts an AlertDialog on that window's sheet queue, then they click,
 * type or close and read the response from the completion. A button answers 1000 plus its index,
 * and a dismissed sheet answers -1000. Sheets on one window take turns, while an application-modal
 * alert runs a nested loop. Two tests build dialogs directly and save images of them in English
 * and Polish. The last test covers links that cannot be opened, which appear as copyable text.
 */
#include "ui/kit/alert_dialog.h"
#include "alert_catalogue_table.h"
#include "platform/fakes.h"
#include "typed_children.h"
#include "ui/kit/link_opening_workspace.h"
#include "ui/kit/sheet_queue.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/utypes.h>

#include <memory>
#include <string>

namespace qox::kit {
namespace {

std::shared_ptr<core::Localizer> localizer(const char* language) {
    auto made =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    EXPECT_TRUE(made->setLanguage(language).ok());
    return made;
}

// `declining` is the response that Escape and closing give; std::nullopt leaves an alert with no
// such way out. Two specs built with the same argument count as the same alert on a window, so
// tests change the message when they need a second one.
AlertSpec twoButtons(std::optional<int> declining = AlertSpec::kSecondButton) {
    AlertSpec spec;
    spec.message = AlertText::key("coc.alert.title");
    spec.informative = AlertText::key("coc.alert.message");
    spec.style = AlertStyle::Informational;
    spec.buttons = {"coc.alert.button.one", "coc.alert.button.two"};
    spec.decliningButton = declining;
    return spec;
}

// Owns one registered, visible window and a presenter for it. `record` captures `this`, so the
// fixture must stay where it was built, and `answers` gathers the responses in the order they
// come.
struct WindowFixture {
    WindowFixture() {
        window->resize(760, 500);
        registry.add(window.get());
        window->show();
    }
    ~WindowFixture() {
        // Nothing the test opened may outlive it.
        window.reset();
        // Objects given to deleteLater() go when their event is delivered. That is forced here, so
        // that the count of leftover windows does not include dialogs already on their way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty())
            << QApplication::topLevelWidgets().size() << " windows left";
    }
    AlertDialog* shown() const { return qox::testing::childOfType<AlertDialog>(*window); }

    WindowRegistry registry;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    WidgetAlertPresenter presenter{registry, localizer("en")};
    std::vector<int> answers;
    AlertPresenter::Completion record = [this](int response) { answers.push_back(response); };
};

// Return acts as the default first button and gives 1000. Escape and closing the window give the
// declining response, here 1001, the same as the second button.
TEST(AlertDialogTest, ClicksEnterAndEscapeGiveTheirResponses) {
    WindowFixture f;
    const struct {
        const char* name;
        std::optional<int> declining;
        std::function<void(AlertDialog*)> act;
        std::optional<int> expected;
    } cases[] = {
        {"first button", 1001,
         [](AlertDialog* d) { QTest::mouseClick(d->button(0), Qt::LeftButton); }, 1000},
        {"second button", 1001,
         [](AlertDialog* d) { QTest::mouseClick(d->button(1), Qt::LeftButton); }, 1001},
        {"enter", 1001, [](AlertDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, 1000},
        {"escape", 1001, [](AlertDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 1001},
        {"close button", 1001, [](AlertDialog* d) { d->close(); }, 1001},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        f.answers.clear();
        f.presenter.present(twoButtons(item.declining), f.record);
        AlertDialog* dialog = f.shown();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        item.act(dialog);
        ASSERT_EQ(f.answers.size(), 1u);
        EXPECT_EQ(f.answers[0], *item.expected);
        // The finished dialog may stay a child of the window until its deferred deletion runs;
        // flushing it keeps shown() from finding it in the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(f.shown(), nullptr);
    }
}

// Where every button acts only a button ends the alert: Escape sent to its window and a close of
// the window do nothing, and its title bar offers no close button.
TEST(AlertDialogTest, WithoutADecliningButtonOnlyAButtonEndsIt) {
    WindowFixture f;
    f.presenter.present(twoButtons(std::nullopt), f.record);
    AlertDialog* dialog = f.shown();
    ASSERT_NE(dialog, nullptr);
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    // This key goes to the QWindow and takes Qt's own route to the dialog, unlike the keys in the
    // test above, which are sent straight to the widget.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(f.answers.empty());
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    EXPECT_EQ(f.answers, std::vector<int>{1001});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With an inert button the title bar keeps what the desktop gives a dialog.
    f.presenter.present(twoButtons(), f.record);
    dialog = f.shown();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::CustomizeWindowHint));
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One alert of a kind at a time on a window: asked again while it is shown or waits its turn,
// the request is dropped and its completion never runs. Alerts that differ, and alerts with a
// view of their own, still wait their turns.
TEST(AlertDialogTest, AnAlertAskedAgainIsShownOnce) {
    WindowFixture f;
    std::vector<int> dropped;
    const AlertPresenter::Completion drop = [&dropped](int response) {
        dropped.push_back(response);
    };
    AlertSpec other = twoButtons();
    other.message = AlertText::key("caution");
    AlertSpec withView = twoButtons();
    // The texts equal those of the alert already shown. The accessory alone exempts this spec from
    // being dropped, so both requests made with it below are kept.
    withView.accessory = AccessoryFactory([](QWidget* parent) { return new QLabel(parent); });
    f.presenter.present(twoButtons(), f.record);
    f.presenter.present(other, f.record);
    f.presenter.present(twoButtons(), drop);  // the one shown
    f.presenter.present(other, drop);         // the one waiting
    f.presenter.present(withView, f.record);
    f.presenter.present(withView, f.record);
    SheetQueue* queue = SheetQueue::of(f.window.get());
    // Of six requests one is shown, two are dropped, and `other` and both `withView` alerts wait.
    // Each click below brings up the next, so four rounds empty the queue.
    EXPECT_EQ(queue->waiting(), 3u);
    AlertDialog* shown = f.shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    for (int answered = 0; answered < 4; ++answered) {
        auto* dialog = dynamic_cast<AlertDialog*>(queue->current());
        ASSERT_NE(dialog, nullptr) << answered;
        QTest::mouseClick(dialog->button(1), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(queue->current(), nullptr);
    EXPECT_EQ(f.answers, (std::vector<int>{1001, 1001, 1001, 1001}));
    // A dropped request gets no response at all, not even the declining one, so a caller must not
    // count on its completion.
    EXPECT_TRUE(dropped.empty());
}

TEST(AlertDialogTest, TheFirstButtonIsTheDefaultAndRightmostAndNoButtonMeansOk) {
    WindowFixture f;
    AlertSpec spec = twoButtons();
    spec.buttons.push_back("cancel");
    f.presenter.present(spec, f.record);
    AlertDialog* dialog = f.shown();
    ASSERT_EQ(dialog->buttonCount(), 3);
    EXPECT_TRUE(dialog->button(0)->isDefault());
    EXPECT_GT(dialog->button(0)->x(), dialog->button(1)->x());
    EXPECT_GT(dialog->button(1)->x(), dialog->button(2)->x());
    QTest::mouseClick(dialog->button(2), Qt::LeftButton);
    EXPECT_EQ(f.answers, std::vector<int>{1002});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A spec with no buttons gets a single OK that answers 1000. The tags in the message are to be
    // read as characters, hence the plain text format of its label.
    AlertSpec bare;
    bare.message = AlertText::plain("Plain <b>text</b>");
    f.presenter.present(bare, f.record);
    dialog = f.shown();
    ASSERT_EQ(dialog->buttonCount(), 1);
    EXPECT_EQ(dialog->button(0)->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("alertMessage"))->textFormat(),
              Qt::PlainText);
    QTest::keyClick(dialog, Qt::Key_Enter);
    EXPECT_EQ(f.answers, (std::vector<int>{1002, 1000}));
}

TEST(SheetQueueTest, ASecondAlertWaitsForTheFirstAndDismissEndsOnlyAnAlertSheet) {
    WindowFixture f;
    f.presenter.present(twoButtons(), [&f](int r) { f.answers.push_back(r); });
    AlertSpec second = twoButtons();
    second.message = AlertText::plain("second");
    // The added 10 tells the two alerts apart in the shared list: the second one's first button
    // comes out as 1010.
    f.presenter.present(second, [&f](int r) { f.answers.push_back(r + 10); });
    SheetQueue* queue = SheetQueue::of(f.window.get());
    EXPECT_EQ(queue->waiting(), 1u);
    auto* first = f.shown();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Change location?"));

    // Dismissing answers the first alert's completion with -1000, unlike any button's response,
    // and brings the waiting alert up at once.
    f.presenter.dismissAttachedSheet();
    EXPECT_EQ(f.answers, std::vector<int>{-1000});
    auto* next = dynamic_cast<AlertDialog*>(queue->current());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->windowTitle(), QStringLiteral("second"));
    EXPECT_TRUE(next->isVisible());
    QTest::mouseClick(next->button(0), Qt::LeftButton);
    EXPECT_EQ(f.answers, (std::vector<int>{-1000, 1010}));

    // A sheet that is not an alert stays.
    auto* other = new QDialog(f.window.get());
    queue->enqueue(other, {});
    f.presenter.dismissAttachedSheet();
    EXPECT_TRUE(other->isVisible());

    // A named alert ends by its name, waiting behind another sheet or in front; others stay.
    AlertSpec named = twoButtons();
    named.sheetId = "checking";
    f.presenter.present(named, [&f](int r) { f.answers.push_back(r); });
    ASSERT_EQ(queue->waiting(), 1u);
    // An unknown name ends nothing. The right one ends the alert while it is still waiting, and
    // its completion gets -1000 though it was never on screen.
    f.presenter.dismissSheet("another");
    f.presenter.dismissSheet("checking");
    EXPECT_EQ(queue->waiting(), 0u);
    EXPECT_EQ(queue->current(), other);
    EXPECT_TRUE(other->isVisible());
    other->done(0);
    f.presenter.present(named, [&f](int r) { f.answers.push_back(r); });
    ASSERT_NE(queue->current(), nullptr);
    f.presenter.dismissSheet("checking");
    EXPECT_EQ(f.answers, (std::vector<int>{-1000, 1010, -1000, -1000}));
}

TEST(WidgetAlertPresenterTest, WindowsByTargetAndNothingWithoutOne) {
    WindowRegistry registry;
    WidgetAlertPresenter presenter(registry, localizer("en"));
    int calls = 0;
    AlertSpec spec = twoButtons();
    EXPECT_FALSE(presenter.canPresent(spec));
    // With no registered window the request is let go without opening a dialog, and the completion
    // is not called.
    presenter.present(spec, [&calls](int) { ++calls; });
    presenter.dismissAttachedSheet();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());

    QWidget hidden;
    registry.add(&hidden);
    EXPECT_EQ(presenter.windowFor(spec), &hidden);
    presenter.present(spec, [&calls](int) { ++calls; });
    EXPECT_TRUE(hidden.isVisible());  // the first window is shown for its sheet
    spec.target = AlertTarget::GivenWindow;
    spec.window = reinterpret_cast<const void*>(0x10);  // stale
    // A given window that matches none in the registry yields null, with no fall back to the first
    // window.
    EXPECT_EQ(presenter.windowFor(spec), nullptr);
    spec.window = &hidden;
    EXPECT_EQ(presenter.windowFor(spec), &hidden);
    auto* page = new QWidget(&hidden);  // a settings page hands in itself
    spec.window = page;
    EXPECT_EQ(presenter.windowFor(spec), &hidden);
    // Ends the open sheet before `hidden` goes out of scope. The count is 1, as the request made
    // before any window was registered left nothing behind.
    qox::testing::childOfType<AlertDialog>(hidden)->done(1000);
    EXPECT_EQ(calls, 1);
}

TEST(WidgetAlertPresenterTest, ApplicationModalRunsItsOwnLoop) {
    WindowFixture f;
    AlertSpec spec = twoButtons();
    spec.target = AlertTarget::ApplicationModal;
    // present() does not return until the alert is answered, so the click has to be queued first;
    // the zero timer fires inside the alert's own loop.
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<AlertDialog*>(widget); dialog && dialog->isVisible()) {
                EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
                dialog->button(0)->click();
            }
        }
    });
    f.presenter.present(spec, f.record);
    EXPECT_EQ(f.answers, std::vector<int>{1000});
}

// Each alert form, in both languages, grabbed for review; a few pixels say it is dark.
TEST(AlertGrabTest, EveryAlertFormInEnglishAndPolish) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QOX_GRABS_DIR)));
    test::KitFixture fixture;
    // One run through the catalogue fills `shown` in row order, which lets the loops pair
    // shown[index] with rows[index]; the size check below guards that pairing.
    for (const auto& row : test::catalogue()) row.show(fixture);
    const auto rows = test::catalogue();
    ASSERT_EQ(fixture.presenter->shown.size(), rows.size());
    QWidget window;
    window.resize(760, 500);
    for (const char* language : {"en", "pl"}) {
        auto texts = localizer(language);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            AlertSpec spec = fixture.presenter->shown[index].spec;
            if (spec.accessory.has_value()) {
                // The alert's own accessory is swapped for a progress bar; a range of 0 to 0 makes
                // Qt draw it as a busy bar without a value.
                spec.accessory = AccessoryFactory([](QWidget* parent) {
                    auto* progress = new QProgressBar(parent);
                    progress->setRange(0, 0);
                    return progress;
                });
            }
            AlertDialog dialog(spec, *texts, &window);
            dialog.show();
            const QImage image = dialog.grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_LT(QColor(image.pixel(2, 2)).lightness(), 80) << rows[index].name;
            const QString name =
                QStringLiteral("%1/%2-%3.png")
                    .arg(QStringLiteral(QOX_GRABS_DIR), QString::fromLatin1(language),
                         QString::fromLatin1(rows[index].name));
            EXPECT_TRUE(image.save(name)) << name.toStdString();
            // A translated text is shown, not its key.
            if (!spec.message.literal) {
                EXPECT_NE(dialog.windowTitle().toStdString(), spec.message.value)
                    << rows[index].name;
            }
        }
    }
}

// `line` as a left-to-right line shows it, read from left to right, without the bidirectional
// controls (which show nothing).
QString visualOrder(const QString& line) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.utf16()),
                  static_cast<int32_t>(line.size()), UBIDI_LTR, nullptr, &status);
    // Removing the controls can only shorten the text, so a buffer of the input's length is
    // enough, and the returned length marks where the result ends. On failure the result is empty.
    std::u16string shown(static_cast<std::size_t>(line.size()), u'\0');
    const int32_t length = ubidi_writeReordered(bidi.get(), reinterpret_cast<UChar*>(shown.data()),
                                                static_cast<int32_t>(shown.size()),
                                                UBIDI_REMOVE_BIDI_CONTROLS, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return QString::fromUtf16(shown.data(), U_SUCCESS(status) ? length : 0);
}

// The provider's ticket number with direction marks and other bidirectional controls inside it
// is shown in the order it is written, in the alert as it comes on screen in both languages.
TEST(AlertGrabTest, ATicketNumberShowsInItsOwnOrder) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QOX_GRABS_DIR)));
    // Direction marks split the digits into runs that the bidi algorithm orders from right to
    // left. Left as it is, the first number would read QOX-125634: 12 belongs to the Latin part,
    // then 56 comes before 34. The override in the fifth case would turn the digits around to
    // 654321.
    const struct {
        const char* name;
        std::string number;
    } cases[] = {
        {"rlm", "QOX-12\u200F34\u200F56"},
        {"alm", "QOX-12\u061C34\u061C56"},
        {"rlm-alm", "QOX-\u200F12\u061C34\u200F56"},
        {"lrm-rlm", "QOX-\u200E12\u200F34\u200F56\u200E"},
        {"rlo", "QOX-\u202E123456\u202C"},
        {"rli", "QOX-\u206712\u200F3456\u2069"},
    };
    QWidget window;
    window.resize(760, 500);
    for (const char* language : {"en", "pl"}) {
        auto texts = localizer(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            test::KitFixture fixture;
            fixture.alert()->showTicketSubmitted(c.number);
            ASSERT_FALSE(fixture.presenter->shown.empty());
            AlertDialog dialog(fixture.presenter->last(), *texts, &window);
            dialog.show();
            const auto* info = dialog.findChild<QLabel*>(QStringLiteral("alertInformative"));
            ASSERT_NE(info, nullptr);
            // The stored text is in logical order, so it is first turned into what a reader sees.
            // With the controls removed, the digits stand next to each other for the search.
            const QString shown = visualOrder(info->text());
            EXPECT_TRUE(shown.contains(QStringLiteral("QOX-123456"))) << shown.toStdString();
            const QString name =
                QStringLiteral("%1/%2-ticket-number-%3.png")
                    .arg(QStringLiteral(QOX_GRABS_DIR), QString::fromLatin1(language),
                         QString::fromLatin1(c.name));
            EXPECT_TRUE(dialog.grab().save(name)) << name.toStdString();
        }
    }
}

// A page or an address nothing can open shows itself, copyable, in an alert; what the desktop
// can open goes there without one.
TEST(LinkOpeningWorkspaceTest, AnAddressNothingCanOpenShowsCopyable) {
    const struct {
        std::string url;
        bool handler;
        bool desktopOpens;
        std::string shown;  // empty: no alert
    } cases[] = {
        {"https://qox.test/help?x=1", false, true, "https://qox.test/help?x=1"},
        {"https://qox.test/help", true, false, "https://qox.test/help"},
        {"mailto:help@qox.test", false, true, "help@qox.test"},
        // With no recipient there is no address to write to: the message is what helps.
        {"mailto:?subject=Try%20it&body=Join%20me%3A%20https%3A%2F%2Fqox.test%2Fr%2F1", false, true,
         "Try it \u2014 Join me: https://qox.test/r/1"},
        {"https://qox.test/help", true, true, ""},
        {"b2bqoxvpn://apps.test/x", false, true, ""},
    };
    // An alert is due when there is no handler for the address, even if the desktop would report
    // success, and when opening fails despite a handler. The last row has no handler either but
    // goes through without an alert, so a missing handler does not stop that scheme. A mailto
    // address is reduced to its recipient; without one, the decoded subject and body are joined by
    // a dash.
    for (const auto& entry : cases) {
        WindowFixture f;
        auto desktop = std::make_shared<platform::FakeWorkspace>();
        desktop->openSucceeds = entry.desktopOpens;
        // The presenter is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing; otherwise it would delete an object it does not own.
        auto presenter = std::shared_ptr<AlertPresenter>(&f.presenter, [](AlertPresenter*) {});
        LinkOpeningWorkspace workspace(desktop, presenter,
                                       [&](const std::string&) { return entry.handler; });
        EXPECT_EQ(workspace.openUrl(entry.url), entry.shown.empty()) << entry.url;
        // Gives queued events a chance to run before the search, so a postponed alert is seen
        // whether or not one is expected.
        QCoreApplication::processEvents();
        AlertDialog* alert = f.shown();
        ASSERT_EQ(alert != nullptr, !entry.shown.empty()) << entry.url;
        if (!alert) continue;
        auto* address = alert->findChild<QLineEdit*>(LinkOpeningWorkspace::kAddressName);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->text().toStdString(), entry.shown);
        EXPECT_TRUE(address->isReadOnly());
        // Emptied first, so the text found after the click has to come from the alert's first
        // button and not from the case before.
        QApplication::clipboard()->clear();
        alert->button(0)->click();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), entry.shown);
    }
}

}  // namespace
}  // namespace qox::kit

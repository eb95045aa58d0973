// The support screens offscreen over the stand-in provider (HTTPS, the Qt HTTP client): each
// is driven by its controls and grabbed to ui-grabs/support/. The web views run Qt WebEngine.
#include "../../api/qt/provider_api_fixture.h"
#include "../../platform/log_capture.h"
#include "../../provider/verified_client.h"
#include "core/analytics_client_tracking.h"
#include "core/event_tracker.h"
#include "core/graphemes.h"
#include "core/web_link.h"
#include "platform/fake_timer_scheduler.h"
#include "provider/fault_injector.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/custom_buttons.h"
#include "ui/kit/fakes.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/scene_registry.h"
#include "ui/support/faq_view_controller.h"
#include "ui/support/faq_web_view.h"
#include "ui/support/get_help_view_controller.h"
#include "ui/support/live_chat_view_controller.h"
#include "ui/support/submit_ticket_form.h"
#include "ui/support/support_scenes.h"
#include "ui/support/support_ticket_view_controller.h"
#include "ui/support/support_view_controller.h"
#include "ui/support/support_web_page.h"
#include "web_page_ready.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <set>

namespace qox::support {
namespace {

using api::testing::waitFor;
using nlohmann::json;

// Makes text of a known length for the limit checks; a count of zero or less gives an empty
// string.
QString repeated(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A failed ASSERT leaves only this helper, so a folder that cannot be made is recorded as a
// failure and the calling test runs on without its picture.
void grabTo(QWidget& widget, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QOX_GRABS_DIR)));
    EXPECT_TRUE(widget.grab().save(QStringLiteral(QOX_GRABS_DIR) + "/" + name + ".png"));
}

// Adds to the provider fixture what the support screens depend on: links, strings, a signed-in
// user, and recorders for alerts, opened addresses and analytics. A test builds a screen from
// services(), drives its controls, then reads the recorders or the provider's own state to see
// what came out.
class SupportScreensTest : public api::testing::ProviderApiFixture {
  protected:
    // The base runs first because server_ and defaults_ are set up there and used below. The
    // language is set last, since setLanguage needs both localizer_ and defaults_.
    void SetUp() override {
        ProviderApiFixture::SetUp();
        const platform::DeploymentConfig config(server_->deploymentConfig());
        auto links = core::WebLinks::fromConfig(config);
        // The links are read only after this check. A fatal failure in SetUp also keeps the test
        // body from running, so no test starts with half of its members null.
        ASSERT_TRUE(links.ok());
        links_ = std::make_shared<core::WebLinks>(links.value());
        localizer_ = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
        userKeychain_ = std::make_shared<platform::MemoryKeychain>("UserPreferences");
        user_ = std::make_shared<core::User>(defaults_, userKeychain_);
        user_->setVpnUsername("qoxdemo1");
        user_->setEmail("demo@qox.test");
        presenter_ = std::make_shared<kit::RecordingAlertPresenter>();
        workspace_ = std::make_shared<platform::FakeWorkspace>();
        analytics_ = std::make_shared<platform::RecordingAnalyticsClient>();
        // The scheduler runs on clock_, which lets a test advance hours of reload timers without
        // waiting.
        timers_ = std::make_shared<platform::FakeTimerScheduler>(clock_);
        trust_ = ui::account::ExtraCaTrust::fromFile(
            QString::fromStdString(config.value(platform::DeploymentConfig::kExtraCaFile)));
        linkSalt_ = config.value(platform::DeploymentConfig::kLinkSalt);
        setLanguage("en");
    }

    // The language lives in two places that must agree: the localizer supplies the words on
    // screen, and the stored default becomes the locale item of the addresses. Changing only one
    // would show Polish titles over an English page.
    void setLanguage(const std::string& code) {
        ASSERT_TRUE(localizer_->setLanguage(code).ok());
        defaults_->set(std::string(core::AppQueryItems::kPreferredLanguageCodeKey), code);
    }

    // Each call makes a new bundle over the same fixture objects. Several screens in one test
    // therefore write to the same alert, address and event lists, and a test that needs a clean
    // count has to clear the list or compare before and after.
    SupportServices services() {
        SupportServices s;
        s.tickets.networkingManager = networking_;
        s.tickets.user = user_;
        // The items always report a dark appearance, and isDark below says the same. The first
        // shows up as theme=dark and the second as mode=dark, so the two must be changed together.
        s.tickets.queryItems =
            std::make_shared<core::AppQueryItems>("3.1.0 (77)", defaults_, [] { return true; });
        s.tickets.versionWithBuild = "3.1.0 (77)";
        s.tickets.osVersion = "12.4.0";
        s.tickets.ticketsUrl = links_->urlString(core::WebLink::Tickets);
        s.tickets.linkSalt = linkSalt_;
        s.alerts.presenter = presenter_;
        s.alerts.localizer = localizer_;
        s.workspace = workspace_;
        // Local copies are captured so that the factory shares ownership of the recorder and the
        // defaults instead of holding a pointer to the fixture.
        auto analytics = analytics_;
        auto defaults = defaults_;
        // Every call gives a new tracker, but all of them feed the one recording client, which is
        // how events() sees what any screen tracked.
        s.makeEventTracker = [analytics, defaults] {
            return std::make_shared<core::EventTracker>(
                std::make_shared<core::AnalyticsClientTracking>(analytics), defaults, "PRODUCTION",
                "GroupA", std::make_shared<platform::FakeClock>());
        };
        s.timers = timers_;
        // Lent as a raw pointer to a fixture member, so screens must be destroyed before the
        // fixture. Those the tests hold as locals are.
        s.center = &center_;
        s.localizer = localizer_;
        s.faqUrl = links_->urlString(core::WebLink::WebsiteLight);
        s.supportCentreUrl = links_->urlString(core::WebLink::SupportCentre);
        s.supportAnswersUrl = links_->urlString(core::WebLink::SupportAnswers);
        s.isDark = [] { return true; };
        auto trust = trust_;
        // The setup arrives by value, so the trust can be filled in here before the real web view
        // is made and the caller's copy stays as it was.
        s.makeWebView = [trust](SupportWebViewSetup setup, QWidget* parent) {
            setup.trust = trust;
            return makeSupportWebView(setup, parent);
        };
        return s;
    }

    // The tab is shown at once because Qt reports a child as visible only when its ancestors are
    // shown, and tests read isVisible() on labels and indicators inside it.
    std::unique_ptr<SupportViewController1> tab() {
        auto tab = std::make_unique<SupportViewController1>(services());
        tab->resize(704, 500);
        tab->show();
        return tab;
    }

    // The tab with its ticket form on screen, through the help centre's first entry.
    SubmitTicketNewViewController* openForm(SupportViewController1& tab, int entry = 0) {
        // Entry 0 leads to the support ticket and entry 1 to the bug report, both on the same form
        // class.
        tab.getHelpViewController()->entry(entry)->click();
        // ASSERT macros need a void function, so a timeout is only recorded here. The pointer
        // returned may then be null, and a caller that goes on to use it should check first.
        EXPECT_TRUE(waitFor([&] {
            return tab.submitTicketNewViewController() &&
                   tab.currentChild() == tab.submitTicketNewViewController();
        }));
        return tab.submitTicketNewViewController();
    }

    // Goes through the clipboard and the field's own paste(), the path a user's paste takes, where
    // setPlainText would skip it. It overwrites the clipboard of the whole application.
    static void paste(QPlainTextEdit* field, const QString& text) {
        QApplication::clipboard()->setText(text);
        field->setFocus();
        field->paste();
    }

    // Returns the message keys in the order the alerts were shown. Comparing keys rather than
    // translated words keeps the expectations the same in every language.
    std::vector<std::string> alertKeys() const {
        std::vector<std::string> keys;
        for (const auto& shown : presenter_->shown) keys.push_back(shown.spec.informative.value);
        return keys;
    }
    // The list grows for the whole test and covers all trackers made by services(), so a check on
    // one action takes the last name or a difference of counts.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& event : analytics_->tracked()) names.push_back(event["event"]);
        return names;
    }

    std::shared_ptr<core::WebLinks> links_;
    std::shared_ptr<core::Localizer> localizer_;
    std::shared_ptr<platform::MemoryKeychain> userKeychain_;
    std::shared_ptr<core::User> user_;
    std::shared_ptr<kit::RecordingAlertPresenter> presenter_;
    std::shared_ptr<platform::FakeWorkspace> workspace_;
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics_;
    // Declared before timers_, which is built on it: members are destroyed in reverse order, so
    // the fixture releases its scheduler while the clock still exists.
    platform::FakeClock clock_;
    std::shared_ptr<platform::FakeTimerScheduler> timers_;
    ui::account::ExtraCaTrust trust_;
    std::string linkSalt_;
    platform::NotificationCenter center_;
};

constexpr const char* kLimitKey = "character.limit.exceeded.messsage";
// The placeholder stays in the key; the ticket number travels separately as the alert's argument.
constexpr const char* kTicketKey = "submit.ticket.popup.message %@";

// A ticket written in the real form reaches the provider cut to the limit; a failed send keeps
// the words and lets the user try again.
TEST_F(SupportScreensTest, ATicketTypedIntoTheFormReachesTheProviderAndAFailureKeepsIt) {
    auto support = tab();
    auto* form = openForm(*support);
    ASSERT_NE(form, nullptr);
    // The phrase has 22 characters, so 80 copies make 1,760, cut here to 1,600. That is 100 over
    // the limit, and the form must keep exactly the first 1,500.
    const QString text = repeated(QStringLiteral("Slow speeds at night. "), 80).left(1600);
    paste(form->textViewMessage(), text);
    EXPECT_EQ(form->textViewMessage()->toPlainText(), text.left(1500));
    EXPECT_EQ(alertKeys(), std::vector<std::string>{kLimitKey});
    ASSERT_TRUE(form->submitButton()->isEnabled());

    // The fault answers one request to the create path with 503 and is then used up, so the first
    // click fails and the second gets through without touching the server again.
    provider::Fault unavailable;
    unavailable.path = "/QoxVPN/ticket/create";
    unavailable.httpStatus = 503;
    unavailable.times = 1;
    server_->faults().set(unavailable);
    form->submitButton()->click();
    // Checked before any wait runs the event loop, so the indicator has to appear within the click
    // itself.
    EXPECT_TRUE(form->activityIndicator()->isVisible());
    ASSERT_TRUE(waitFor([&] { return form->errorLabel()->isVisible(); }));
    EXPECT_EQ(form->errorLabel()->text(),
              QString::fromStdString(localizer_->string("api.unknown.error.message")));
    EXPECT_EQ(form->textViewMessage()->toPlainText(), text.left(1500));
    EXPECT_TRUE(form->submitButton()->isEnabled());
    EXPECT_TRUE(state_->tickets().empty());
    // The fade is a graphics effect on the form that is removed when it ends. A grab taken earlier
    // would save a half-transparent form.
    ASSERT_TRUE(waitFor([&] { return form->graphicsEffect() == nullptr; }));  // faded in
    grabTo(*support, "ticket-form-failed-en");

    form->submitButton()->click();
    // The first alert is the limit warning from the paste and the second announces the ticket. The
    // failed send adds none, because it speaks through the error label; with one more alert this
    // wait would miss its count.
    ASSERT_TRUE(waitFor([&] { return presenter_->shown.size() == 2; }));
    ASSERT_EQ(state_->tickets().size(), 1u);
    const auto ticket = state_->tickets()[0];
    const json& sent = ticket.request;
    // The sorted list of keys is compared as a whole, so a field added to the request fails the
    // test just as a missing one does.
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"app_version", "client_id", "device_id", "device_model",
                                        "device_type", "email", "locale", "message", "os_version",
                                        "release_type", "subject", "username"}));
    EXPECT_EQ(sent["message"], text.left(1500).toStdString());
    EXPECT_EQ(sent["app_version"], "3.1.0 (77)");
    EXPECT_EQ(sent["username"], "qoxdemo1");
    EXPECT_EQ(presenter_->last().informative.value, kTicketKey);
    // The number the provider gave must reach two places: the alert that tells the user, and the
    // stored user.
    EXPECT_EQ(presenter_->last().informative.arguments, std::vector<std::string>{ticket.tid});
    EXPECT_EQ(user_->supportTicketNo(), ticket.tid);
    // Success empties the field, unlike the failure above, and the empty message in turn switches
    // the button off and dims it.
    EXPECT_TRUE(form->textViewMessage()->toPlainText().isEmpty());
    EXPECT_FALSE(form->submitButton()->isEnabled());
    EXPECT_DOUBLE_EQ(form->submitButtonAlpha(), SubmitTicketNewViewController::kDisabledAlpha);
}

// Uses the tab's own ticket section instead of the form over the help centre. The spaces around
// the message matter: after the failure the field must hold them too, which shows that the text
// was not trimmed or rewritten on its way out.
TEST_F(SupportScreensTest, WithTheProviderStoppedTheTicketStaysWritten) {
    auto support = tab();
    auto* section = support->ticketSection();
    section->textViewMessage()->setPlainText(QStringLiteral("  The app does not start  "));
    // Stopped only once the tab is up, so the send itself meets a missing server. Here no HTTP
    // status comes back, yet the user reads the same message as after a 503.
    server_->stop();
    section->submitButton()->click();
    // submitting() turns true within the click and drops when the send has ended, which makes it
    // the signal to wait for before reading the error.
    EXPECT_TRUE(section->submitting());
    ASSERT_TRUE(waitFor([&] { return !section->submitting(); }));
    EXPECT_EQ(section->errorMessage(),
              QString::fromStdString(localizer_->string("api.unknown.error.message")));
    EXPECT_EQ(section->textViewMessage()->toPlainText(),
              QStringLiteral("  The app does not start  "));
    EXPECT_TRUE(section->submitButton()->isEnabled());
    EXPECT_TRUE(state_->tickets().empty());
    // This failure is told in the section alone, without an alert.
    EXPECT_TRUE(presenter_->shown.empty());
}

// Every ticket screen holds at most 1,500 characters as a reader counts them, typed or pasted.
TEST_F(SupportScreensTest, EveryTicketScreenKeepsTheLimit) {
    auto support = tab();
    auto* form = openForm(*support);
    SupportTicketViewController standalone(services(),
                                           SupportTicketViewController::Submit::BoundToMessage);
    standalone.show();
    const std::vector<std::pair<std::string, kit::LimitedTextEdit*>> screens = {
        {"form", form->textViewMessage()},
        {"tab section", support->ticketSection()->textViewMessage()},
        {"ticket screen", standalone.textViewMessage()},
    };
    // Three emoji held together by two zero-width joiners: one character to a reader, but eight
    // UTF-16 units. After 1,499 letters the text counts 1,500 characters and 1,507 units, so a
    // limit measured in units would wrongly cut it.
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2"
        "\x80\x8D\xF0\x9F\x91\xA7");
    for (const auto& [name, field] : screens) {
        SCOPED_TRACE(name);
        // All three screens report to one presenter, so its list is emptied before each step;
        // otherwise the alert of an earlier screen would be counted again.
        presenter_->shown.clear();
        field->clear();
        paste(field, repeated(QStringLiteral("a"), 1499) + family);
        EXPECT_EQ(core::graphemeCount(field->toPlainText().toStdString()), 1500u);
        EXPECT_TRUE(presenter_->shown.empty());
        // The field is exactly full, so one more key must leave the text as it is, the joined
        // emoji unbroken, and raise a single alert.
        QTest::keyClicks(field, QStringLiteral("b"));
        EXPECT_EQ(field->toPlainText(), repeated(QStringLiteral("a"), 1499) + family);
        EXPECT_EQ(alertKeys(), std::vector<std::string>{kLimitKey});

        presenter_->shown.clear();
        field->clear();
        // One character too many in a single paste: the first 1,500 are kept, and the paste is not
        // refused as a whole.
        paste(field, repeated(QStringLiteral("c"), 1501));
        EXPECT_EQ(field->toPlainText(), repeated(QStringLiteral("c"), 1500));
        EXPECT_EQ(alertKeys(), std::vector<std::string>{kLimitKey});
    }
}

// Two ways to turn down a blank message. The tab's section leaves its button on and answers the
// click with an error, while the screen bound to its message keeps the button off until something
// visible is typed.
TEST_F(SupportScreensTest, TheTabSectionRefusesABlankMessageAndTheScreenFollowsTheTransformer) {
    auto support = tab();
    auto* section = support->ticketSection();
    section->textViewMessage()->setPlainText(QStringLiteral(" \n\t "));
    section->submitButton()->click();
    EXPECT_EQ(section->errorMessage(),
              QString::fromStdString(localizer_->string("support.message.empty")));
    EXPECT_FALSE(section->submitting());

    // Registered before the screen is made, so that its button follows the message from the start.
    registerSupportTransformers();
    SupportTicketViewController screen(services(),
                                       SupportTicketViewController::Submit::BoundToMessage);
    screen.textViewMessage()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(screen.submitButton()->isEnabled());
    screen.textViewMessage()->setPlainText(QStringLiteral(" x "));
    EXPECT_TRUE(screen.submitButton()->isEnabled());

    // A new sign-in starts from an empty message.
    center_.post(core::User::kLoggedInChanged);
    // The one notification serves both screens: it empties this screen's message and takes the
    // error off the tab's section. The wait allows for a delivery that is not immediate.
    ASSERT_TRUE(waitFor([&] { return screen.textViewMessage()->toPlainText().isEmpty(); }));
    EXPECT_TRUE(section->errorMessage().isEmpty());
    EXPECT_TRUE(state_->tickets().empty());
}

TEST_F(SupportScreensTest, TheMemberAreaOpensTheTicketsPageTheProviderAccepts) {
    user_->setLoginMethod("email");
    const auto demo = state_->userByVpnUsername("qoxdemo1");
    ASSERT_TRUE(demo);
    // The uuid has to be the provider's own for this account, since the link carries it next to
    // the user name and the provider is asked below to accept both.
    user_->setUuid(demo->uuid);
    auto support = tab();
    support->ticketSection()->memberAreaButton()->click();
    ASSERT_EQ(workspace_->openedUrls.size(), 1u);
    const std::string url = workspace_->openedUrls[0];
    EXPECT_EQ(url.rfind(links_->urlString(core::WebLink::Tickets), 0), 0u) << url;
    // The token's value is not compared here. Whether it is right is decided by the provider,
    // which must answer the same link with the tickets page.
    EXPECT_NE(url.find("&sUsername=qoxdemo1&uuid=" + demo->uuid + "&token="), std::string::npos);
    // The page opens signed in for the account the link names.
    auto client = provider::testing::verifiedClient(*server_);
    // The client already points at the server, so only the part from /applinks/ on is requested.
    // Without that part find gives npos and substr throws, which fails the test.
    const auto answer = client->Get(url.substr(url.find("/applinks/")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("Your support tickets"), std::string::npos);
}

// The tab's switches: sections by notification, the form reused per variant and dropped when
// the user leaves the tab.
TEST_F(SupportScreensTest, SectionsAndTheFormFollowTheirRequests) {
    auto support = tab();
    center_.post(SupportViewController1::kShowFAQ, std::any(true));
    ASSERT_TRUE(
        waitFor([&] { return support->currentSection() == SupportViewController1::FaqSection; }));
    EXPECT_EQ(support->selector(0)->currentColor(), support->selector(0)->selectedColor());
    // A payload that is not a bool must do no harm: the false posted after it still has to bring
    // the ticket section back.
    center_.post(SupportViewController1::kShowFAQ, std::any(std::string("x")));
    center_.post(SupportViewController1::kShowFAQ, std::any(false));
    ASSERT_TRUE(waitFor(
        [&] { return support->currentSection() == SupportViewController1::TicketSection; }));

    auto* bug = openForm(*support, 1);
    EXPECT_EQ(bug->variant(), SubmitTicketNewViewController::Variant::BugReport);
    EXPECT_EQ(bug->titleLabel()->text(),
              QString::fromStdString(localizer_->string("support.report.bug.title")));
    // Going back only puts the help centre in front. The form object stays alive, which is why the
    // next entry hands out the same pointer with another variant.
    bug->backButton()->click();
    ASSERT_TRUE(
        waitFor([&] { return support->currentChild() == support->getHelpViewController(); }));
    auto* ticket = openForm(*support, 0);
    EXPECT_EQ(ticket, bug);
    EXPECT_EQ(ticket->variant(), SubmitTicketNewViewController::Variant::SupportTicket);

    // Leaving for another main tab drops the form, so bug and ticket must not be used after this.
    // The last openForm shows that a new form can be made.
    center_.post("OpenViewController", std::any(kit::AppMainViewController::Tab::Profile));
    ASSERT_TRUE(waitFor([&] { return support->submitTicketNewViewController() == nullptr; }));
    EXPECT_EQ(support->currentChild(), support->getHelpViewController());
    EXPECT_NE(openForm(*support, 0), nullptr);
}

// The tab is a page, not a dialog: no button on it wears the default look, which reads as a
// second focus beside the segment the window focuses first.
TEST_F(SupportScreensTest, TheTabShowsNoDefaultButtonBesideTheFocus) {
    auto support = tab();
    support->show();
    // Pending show and focus events run first, so the buttons are looked at as they settle.
    QCoreApplication::processEvents();
    // findChildren searches the whole tree, so buttons in nested sections are covered as well, and
    // the object name tells which one failed.
    for (auto* button : support->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
}

TEST_F(SupportScreensTest, TheHelpCentreOpensItsPagesWithTheAppearanceLast) {
    auto support = tab();
    auto* help = support->getHelpViewController();
    // Tag 3 is the support centre and 4 the live chat. Tag 5 lies past the last entry, so it opens
    // nothing and tracks nothing, leaving two addresses and two events.
    help->buttonClicked(3);
    help->buttonClicked(4);
    help->buttonClicked(5);
    ASSERT_EQ(workspace_->openedUrls.size(), 2u);
    EXPECT_EQ(workspace_->openedUrls[0].rfind(links_->urlString(core::WebLink::SupportCentre), 0),
              0u);
    EXPECT_EQ(workspace_->openedUrls[1].rfind(links_->urlString(core::WebLink::SupportAnswers), 0),
              0u);
    // "&mode=dark" is ten characters long, so the last ten of each address are compared. This
    // proves that the appearance comes last, not merely that it is present.
    for (const auto& url : workspace_->openedUrls)
        EXPECT_EQ(url.substr(url.size() - 10), "&mode=dark") << url;
    EXPECT_EQ(events(),
              (std::vector<std::string>{"app_view_support_screen", "app_route_live_chat"}));
    EXPECT_FALSE(help->webPageOpen());

    // The tab's own chat button leads to the same answers page as the help centre's live-chat
    // entry.
    support->liveChatButton()->click();
    ASSERT_EQ(workspace_->openedUrls.size(), 3u);
    EXPECT_EQ(workspace_->openedUrls[2].rfind(links_->urlString(core::WebLink::SupportAnswers), 0),
              0u);
}

// The FAQ over the help centre: the page in its window, grabbed in both languages; closing
// fades it out and leaves a blank page.
TEST_F(SupportScreensTest, TheFaqOverlayOpensAndCloses) {
    for (const std::string language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        // Set before the tab is built, and a new tab is made in each pass, so every label is
        // created in the language being grabbed.
        setLanguage(language);
        auto support = tab();
        auto* help = support->getHelpViewController();
        grabTo(*support, QString::fromStdString("support-tab-" + language));
        help->buttonClicked(2);
        ASSERT_NE(help->webView(), nullptr);
        EXPECT_TRUE(help->webPageOpen());
        // The cast is unchecked and relies on services() supplying makeSupportWebView, whose
        // widget is a QWebEngineView. A different factory would need a different way to reach the
        // page.
        auto* view = static_cast<QWebEngineView*>(help->webView()->widget());
        // The title is known only after the provider's page has been read, so it tells the loaded
        // FAQ from a view that is still empty.
        ASSERT_TRUE(waitFor([&] { return view->title() == "Frequently asked questions"; }));
        // The FAQ's own "mode" first, the appearance's last.
        const QUrlQuery query(view->url());
        const auto modes = query.allQueryItemValues(QStringLiteral("mode"));
        EXPECT_EQ(modes, (QStringList{QStringLiteral("light"), QStringLiteral("dark")}));
        EXPECT_EQ(query.queryItems().back().first, QStringLiteral("mode"));
        EXPECT_EQ(events().back(), "app_view_faqs");
        // Faded in, the page paints straight to the screen: an effect left on would keep the
        // snapshot taken before the page's first frame, a blank window.
        const auto* fade = help->webViewWindow()->graphicsEffect();
        ASSERT_NE(fade, nullptr);
        EXPECT_TRUE(waitFor([&] { return !fade->isEnabled(); }));
        grabTo(*support, QString::fromStdString("faq-overlay-" + language));
        help->closeButton()->click();
        // Closing switches the same effect on again for the fade out, so the pointer taken above
        // is still the one to watch.
        EXPECT_TRUE(fade->isEnabled());
        ASSERT_TRUE(waitFor([&] { return !help->webPageOpen(); }));
        // The blank page is a data: address. It is awaited on its own because navigation ends
        // later than the fade.
        EXPECT_TRUE(waitFor([&] { return view->url().scheme() == "data"; }));
    }
}

// Mainly produces pictures: both variants of the form and the chat section in each language. The
// forms are grabbed once their fade has ended, so that the saved images do not depend on timing.
TEST_F(SupportScreensTest, TicketFormsInBothLanguages) {
    for (const std::string language : {"en", "pl"}) {
        setLanguage(language);
        auto support = tab();
        auto* form = openForm(*support, 0);
        ASSERT_TRUE(waitFor([&] { return form->graphicsEffect() == nullptr; }));  // faded in
        grabTo(*support, QString::fromStdString("ticket-form-support-" + language));
        support->getHelpViewController();
        form->backButton()->click();
        ASSERT_TRUE(
            waitFor([&] { return support->currentChild() == support->getHelpViewController(); }));
        // The result is not needed: the tab reuses one form object for both entries, so form
        // already points at the bug report that is shown now.
        openForm(*support, 1);
        form->textViewMessage()->setPlainText(QStringLiteral("Steps: 1. Connect 2. Sleep"));
        ASSERT_TRUE(waitFor([&] { return form->graphicsEffect() == nullptr; }));  // faded in
        grabTo(*support, QString::fromStdString("ticket-form-bug-" + language));
        support->showSection(SupportViewController1::ChatSection);
        grabTo(*support, QString::fromStdString("support-tab-chat-" + language));
    }
}

// The FAQ page and live-chat scenes as the interface makes them, from the registry, in both
// languages: the FAQ page loads as the scene is made (its own "mode" stays light, the theme item
// follows the appearance) and counts each appearance, while the support tab's FAQ section counts
// none; the live chat hands the support answers with the app's items to the browser.
TEST_F(SupportScreensTest, TheFaqPageAndLiveChatScenesComeFromTheRegistry) {
    kit::SceneRegistry registry;
    // One registration serves both languages. The services are handed over before the loop changes
    // the language, so the locale checks below hold only if the stored default is read when an
    // address is built.
    registerSupportScenes(services(), registry);
    // Counts over all trackers and both passes, so the checks below compare with a count taken
    // earlier instead of a fixed number.
    const auto faqVisits = [&] {
        const auto names = events();
        return std::count(names.begin(), names.end(), "app_view_faqs");
    };
    const auto text = [&](const char* key) {
        return QString::fromStdString(localizer_->string(key));
    };
    for (const std::string language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        setLanguage(language);
        // Left hidden while the scene is made, which separates loading the page from showing it:
        // the page must load first, and the visit is counted later.
        QWidget host;
        host.resize(704, 500);
        auto* faq = dynamic_cast<FAQViewController*>(
            registry.instantiate(FAQViewController::kStoryboard, FAQViewController::kScene, &host));
        ASSERT_NE(faq, nullptr);
        ASSERT_NE(faq->webView()->webView(), nullptr);
        auto* view = static_cast<QWebEngineView*>(faq->webView()->webView()->widget());
        ASSERT_TRUE(waitFor([&] { return view->title() == "Frequently asked questions"; }));
        const QUrlQuery query(view->url());
        // A single mode here, where the overlay in the help centre has two: this page does not
        // append the appearance's own.
        EXPECT_EQ(query.allQueryItemValues(QStringLiteral("mode")),
                  QStringList{QStringLiteral("light")});
        EXPECT_EQ(query.queryItemValue(QStringLiteral("theme")), QStringLiteral("dark"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("locale")), QString::fromStdString(language));

        const auto visits = faqVisits();
        // Events other than FAQ visits. Comparing this number again after the two showings proves
        // that they tracked nothing else.
        const auto others = events().size() - visits;
        faq->resize(host.size());
        // Showing the parent also shows a child that was not explicitly hidden, so this line is
        // the scene's first appearance. Hiding and showing the host again makes the second, with
        // no new load needed for the count.
        host.show();
        EXPECT_EQ(faqVisits(), visits + 1);
        host.hide();
        host.show();
        EXPECT_EQ(faqVisits(), visits + 2);
        EXPECT_EQ(events().size() - faqVisits(), others);
        // The page paints a moment after the scene comes on screen.
        EXPECT_TRUE(waitFor([&] {
            const QImage shown = host.grab().toImage();
            // Samples every fifth pixel both ways, 141 by 100 points for a 704 by 500 image. More
            // than two colours means that the page has drawn text and shapes, not just a plain
            // background.
            std::set<QRgb> colours;
            for (int y = 0; y < shown.height(); y += 5)
                for (int x = 0; x < shown.width(); x += 5) colours.insert(shown.pixel(x, y));
            return colours.size() > 2;
        }));
        grabTo(host, QString::fromStdString("faq-scene-" + language));
        // Clears the host for the next scene. A deleted QObject takes itself out of its parent's
        // list, so the host does not delete it a second time.
        delete faq;

        auto* chat = dynamic_cast<LiveChatViewController*>(registry.instantiate(
            LiveChatViewController::kStoryboard, LiveChatViewController::kScene, &host));
        ASSERT_NE(chat, nullptr);
        chat->resize(host.size());
        // A child added to a parent that is already visible stays hidden until it is shown itself,
        // unlike the FAQ scene above.
        chat->show();
        EXPECT_EQ(chat->findChild<QLabel*>("liveChatTitle")->text(), text("support.chat.title"));
        EXPECT_EQ(chat->findChild<QLabel*>("liveChatMessage")->text(),
                  text("support.chat.message"));
        EXPECT_EQ(chat->liveChatButton()->text(), text("support.chat.now"));
        grabTo(host, QString::fromStdString("live-chat-scene-" + language));
        // Emptied because the second language would otherwise still find the address opened in the
        // first.
        workspace_->openedUrls.clear();
        const auto tracked = events().size();
        QTest::mouseClick(chat->liveChatButton(), Qt::LeftButton);
        ASSERT_EQ(workspace_->openedUrls.size(), 1u);
        const QUrl opened(QString::fromStdString(workspace_->openedUrls[0]));
        const QUrl answers(
            QString::fromStdString(links_->urlString(core::WebLink::SupportAnswers)));
        // The two addresses are compared without their queries, and the app's items are then
        // checked one by one.
        EXPECT_EQ(opened.adjusted(QUrl::RemoveQuery), answers.adjusted(QUrl::RemoveQuery));
        const QUrlQuery items(opened);
        EXPECT_EQ(items.queryItemValue(QStringLiteral("utm_source")), QStringLiteral("mac"));
        EXPECT_EQ(items.queryItemValue(QStringLiteral("theme")), QStringLiteral("dark"));
        EXPECT_EQ(items.queryItemValue(QStringLiteral("locale")), QString::fromStdString(language));
        EXPECT_FALSE(items.hasQueryItem(QStringLiteral("mode")));
        // The scene's button tracks nothing, whereas the help centre's live-chat entry tracks
        // app_route_live_chat.
        EXPECT_EQ(events().size(), tracked);
    }

    // The support tab's FAQ section is the same page without the count.
    const auto visits = faqVisits();
    auto support = tab();
    support->showSection(SupportViewController1::FaqSection);
    ASSERT_NE(support->faqView()->webView(), nullptr);
    EXPECT_EQ(faqVisits(), visits);
}

// The provider's FAQ in a real web view: a followed web link goes to the browser and the page
// stays; file:, mailto:, custom-scheme and address-less links open nothing.
TEST_F(SupportScreensTest, TheFaqSendsOnlyWebLinksToTheBrowser) {
    FaqWebView faq(services());
    faq.resize(600, 420);
    faq.show();
    ASSERT_NE(faq.webView(), nullptr);
    auto* view = static_cast<QWebEngineView*>(faq.webView()->widget());
    ASSERT_TRUE(waitFor([&] { return view->title() == "Frequently asked questions"; }));
    // The user clicks what is on screen.
    ASSERT_TRUE(qox::testing::waitUntilPainted(*view->page()));
    const QUrl page = view->url();
    const QUrl asked(QString::fromStdString(faq.faqAddress()));
    // Confirms that the loaded page is the one the view asked for, since the checks below use this
    // address to tell that the page has stayed.
    EXPECT_EQ(QUrlQuery(page).query(), QUrlQuery(asked).query());
    EXPECT_EQ(page.host(), asked.host());

    // The user's own click on a link: the page's script clicking it opens nothing.
    const auto click = [&](const QString& id) {
        QPoint at;
        bool located = false;
        // Scrolls the link into view and returns the centre of its box, so a box starting at 10
        // and 80 wide gives 50. The answer comes through a callback, which is why the click waits
        // for located before it uses the point.
        view->page()->runJavaScript(
            QStringLiteral("(function () { var link = document.getElementById('%1');"
                           " link.scrollIntoView(); var box = link.getBoundingClientRect();"
                           " return [box.left + box.width / 2, box.top + box.height / 2]; })()")
                .arg(id),
            [&](const QVariant& centre) {
                const auto xy = centre.toList();
                at = xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
                located = true;
            });
        if (!waitFor([&] { return located; })) return false;
        // Sent to the focus proxy, the inner widget that takes input for a QWebEngineView; the
        // view itself would not pass the click to the page.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, at);
        return true;
    };
    // How many clicks the page has handled to their end (a link's default action included).
    view->page()->runJavaScript(QStringLiteral("window.qoxClicks = 0; window.addEventListener("
                                               "'click', function () { setTimeout(function () {"
                                               " ++window.qoxClicks; }, 0); });"),
                                QWebEngineScript::ApplicationWorld);
    // The count is the total since the page was prepared, not per case. The outer wait asks again
    // and again, and the inner one waits for each answer, because a script's result arrives only
    // through the event loop.
    const auto pageHandledClicks = [&](int count) {
        return waitFor([&] {
            bool answered = false;
            int handled = 0;
            // Must be read in the same script world that set it. The application world keeps its
            // variables apart from the page's own scripts.
            view->page()->runJavaScript(QStringLiteral("window.qoxClicks"),
                                        QWebEngineScript::ApplicationWorld,
                                        [&](const QVariant& value) {
                                            handled = value.toInt();
                                            answered = true;
                                        });
            return waitFor([&] { return answered; }) && handled >= count;
        });
    };
    struct Case {
        const char* id;
        std::string opened;   // what the browser got; empty: nothing
        std::string refused;  // the scheme the app refuses and logs; empty: none
    };
    // Taken from the loaded page, port included, so the expected addresses follow wherever the
    // server is listening.
    const std::string host = page.host().toStdString() + ":" + std::to_string(page.port());
    const std::string web = "https://" + host + "/support/answers?from=faq";
    const std::vector<Case> cases = {
        {"https", web, ""},       {"http", "http://" + host + "/support/answers?from=faq-http", ""},
        {"file", "", ""},  // the engine refuses a local file to a web page itself
        {"mailto", "", "mailto"}, {"custom", "", "qoxvpn-test"},
        {"nohref", "", ""},
    };
    // Starts before the first click and keeps lines from all cases. A refusal is looked up by its
    // scheme, so the line for mailto cannot satisfy the custom case.
    platform::testing::LogCapture log;
    // A reference to the recorder's list, so it shows what arrives after each clear().
    const auto& opened = workspace_->openedUrls;
    // Runs through all cases in step with the page's counter. Each case clicks twice, so the first
    // case waits for 1 handled click, the second for 3 and the third for 5.
    int clicks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        workspace_->openedUrls.clear();
        ASSERT_TRUE(click(QString::fromLatin1(c.id)));
        ++clicks;
        // Decided: the link's page opened, or its refusal logged, or (no link) the click done.
        const std::string refusal = "refused a link to a " + c.refused + ":";
        // The file and nohref cases have neither an address nor a log line to wait for, so they
        // pass here at once. What proves them is the ordinary web link clicked afterwards.
        ASSERT_TRUE(waitFor([&] {
            if (!c.opened.empty()) return !opened.empty();
            if (c.refused.empty()) return true;
            for (const auto& line : log.lines())
                if (line.find(refusal) != std::string::npos) return true;
            return false;
        }));
        ASSERT_TRUE(pageHandledClicks(clicks));
        // A web link clicked next: whatever this click sent came before its page.
        ASSERT_TRUE(click(QStringLiteral("https")));
        ++clicks;
        std::vector<std::string> expected;
        if (!c.opened.empty()) expected.push_back(c.opened);
        expected.push_back(web);
        // The size is needed as well as the last address. In the https case both clicks open the
        // same page, so the last entry would already match before the second click had arrived.
        ASSERT_TRUE(
            waitFor([&] { return opened.size() >= expected.size() && opened.back() == web; }));
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(view->url(), page);
    }
    grabTo(faq, "faq-page-en");

    // The count is a running total at one reload an hour: 3,600 seconds give 1, and another 7,200
    // add two more to make 3.
    timers_->advance(std::chrono::seconds(3600));
    EXPECT_EQ(faq.reloads(), 1);
    timers_->advance(std::chrono::seconds(7200));
    EXPECT_EQ(faq.reloads(), 3);
}

}  // namespace
}  // namespace qox::support

/*
 * Checks the feedback models without any widgets: how dislike reasons are loaded and decoded, how
 * the rating form validates and sends a ticket, when the prompt is due, and when the container
 * opens, locks and closes. The fixtures build on FeedbackFixture, so models and test bodies share
 * the same preferences, event tracker, clock and timers; a test sets these, calls the model and
 * reads them back. A submitted ticket stays pending until answerTicket is called, which lets a
 * test look at the form between sending and reply.
 */
#include "feedback_test_support.h"
#include "ui/support/connection_rating_form.h"
#include "ui/support/dashboard_feedback_model.h"
#include "ui/support/dislike_reasoner.h"
#include "ui/support/feedback_container_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace qox::support::test {
namespace {

using Event = core::EventTracker::Event;
using Reason = DislikeReasoner::Reason;
using FeedbackType = ConnectionModel::Feedback::FeedbackType;

void writeFile(const std::string& path, const std::string& text) {
    // An ofstream does not create missing folders, so the parent has to exist first. The temporary
    // stream closes at the end of its statement, so the text is on disk when the caller reads it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Reasons

struct Reasons : ::testing::Test, FeedbackFixture {
    std::string shipped() const { return stores.folder + "/DislikeReasons.json"; }
    std::string copy() const { return stores.folder + "/QoxVPN/DislikeReasons.json"; }
};

TEST_F(Reasons, FirstRunMakesTheFolderAndCopies) {
    writeFile(shipped(), R"([{"title":"Slow","subtitle":"s","placeholder":"Which site?",
        "isReasonRequired":false,"action":"switch_server"}])");
    // The folder must be missing beforehand, or the test would not show that loadReasons creates
    // it as well as the file.
    ASSERT_FALSE(std::filesystem::exists(stores.folder + "/QoxVPN"));
    const auto reasons = DislikeReasoner(stores.bundle).loadReasons();
    ASSERT_TRUE(reasons);
    ASSERT_EQ(reasons->size(), 1u);
    EXPECT_EQ((*reasons)[0].action, Reason::Action::SwitchServer);
    // The JSON above has no slug: a missing one decodes to an empty string and does not reject the
    // entry.
    EXPECT_EQ((*reasons)[0].slug, "");
    EXPECT_TRUE(std::filesystem::exists(copy()));

    // Later runs read the working copy, whatever the shipped file says.
    writeFile(copy(),
              R"([{"title":"Edited","subtitle":"","placeholder":"","isReasonRequired":true}])");
    // With the shipped file gone, the title "Edited" can only come from the working copy.
    std::filesystem::remove(shipped());
    const auto again = DislikeReasoner(stores.bundle).loadReasons();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0].title, "Edited");
    EXPECT_TRUE((*again)[0].isReasonRequired);
}

TEST_F(Reasons, NothingShippedGivesNone) {
    // This tests the optional itself, so an empty list would fail here: no file at all must stay
    // distinct from a file holding "[]".
    EXPECT_FALSE(DislikeReasoner(stores.bundle).loadReasons());
}

TEST(ReasonsDecoding, WholeListOrNothing) {
    // Left without its closing brace so that each case can either end the object with "}" or
    // append more fields, such as an action, before closing it.
    const std::string good =
        R"({"title":"T","subtitle":"S","placeholder":"P","isReasonRequired":false)";
    struct Case {
        const char* name;
        std::string json;
        // Empty means the text is refused; 0 means it is accepted as a list with no entries.
        std::optional<std::size_t> size;
    };
    const std::vector<Case> cases = {
        {"empty list", "[]", 0},
        {"one good", "[" + good + "}]", 1},
        {"no placeholder", R"([{"title":"T","subtitle":"S","isReasonRequired":false}])",
         std::nullopt},
        {"flag as number",
         R"([{"title":"T","subtitle":"S","placeholder":"P","isReasonRequired":1}])", std::nullopt},
        {"one bad of two", "[" + good + R"(}, {"title":"T"}])", std::nullopt},
        {"not a list", "{}", std::nullopt},
        {"malformed", "[", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reasons = DislikeReasoner::decodeReasons(c.json);
        // Folding the result into an optional size lets one comparison cover both outcomes: "[]"
        // compares 0 with 0, while "{}" compares empty with empty and no size is read from a
        // refused list.
        EXPECT_EQ(reasons ? std::optional<std::size_t>(reasons->size()) : std::nullopt, c.size)
            << c.name;
    }
    // Action names are matched by exact case, and an unknown one falls back to Default. So
    // "SWITCH_SERVER" keeps its entry but loses the action, unlike a missing placeholder, which
    // rejects the whole list.
    const auto actions =
        DislikeReasoner::decodeReasons("[" + good + R"(,"action":"SWITCH_SERVER"}, )" + good +
                                       R"(,"action":"live_chat","slug":"x"}])");
    ASSERT_TRUE(actions);
    EXPECT_EQ((*actions)[0].action, Reason::Action::Default);
    EXPECT_EQ((*actions)[1].action, Reason::Action::LiveChat);
    EXPECT_EQ((*actions)[1].slug, "x");
}

TEST(ReasonsShipped, OneSwitchesServerOneNeedsAComment) {
    auto bundle = std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR);
    const auto path = bundle->path("DislikeReasons", "json");
    ASSERT_TRUE(path);
    std::ifstream in(*path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decodes the resource text directly instead of calling loadReasons, so no working copy is
    // made or read and the result speaks for the shipped file alone.
    const auto reasons = DislikeReasoner::decodeReasons(text);
    ASSERT_TRUE(reasons);
    EXPECT_EQ(
        std::count_if(reasons->begin(), reasons->end(),
                      [](const Reason& r) { return r.action == Reason::Action::SwitchServer; }),
        1);
    EXPECT_TRUE(std::any_of(reasons->begin(), reasons->end(),
                            [](const Reason& r) { return r.isReasonRequired; }));
}

// Rating

struct Rating : ::testing::Test, FeedbackFixture {
    // These values come back in the expected ticket and events: customer_id as the uuid, the rest
    // as connection properties. The two protocols differ so that a swap between them would show.
    Rating() {
        appManager->customer_id = "cust-77";
        info.connectedIp = "10.0.0.1";
        info.selectedProtocol = "Automatic";
        info.dialedProtocol = "WireGuard";
    }
    // Both callbacks write to the one closed list, so it also records their order: {1, -1} means
    // the sheet closed before the other server was offered. The callbacks hold this, so a form
    // must not outlive its fixture.
    std::unique_ptr<ConnectionRatingForm> makeForm(std::vector<Reason> reasons) {
        ConnectionRatingForm::Services formServices;
        formServices.model = services.rating();
        formServices.close = [this](int response) { closed.push_back(response); };
        formServices.showSwitchServer = [this] { closed.push_back(-1); };
        return std::make_unique<ConnectionRatingForm>(formServices, std::move(reasons));
    }
    static Reason reason(const char* title, bool required,
                         Reason::Action action = Reason::Action::Default) {
        Reason r;
        r.title = title;
        // Built from the title so that a test can tell whose placeholder is showing: "Other" gives
        // "Tell us about Other".
        r.placeholder = std::string("Tell us about ") + title;
        r.isReasonRequired = required;
        r.action = action;
        return r;
    }
    std::vector<int> closed;  // responses; -1 the switch-server offer
};

TEST_F(Rating, ValidationAndMessage) {
    auto form = makeForm({reason("Slow", false), reason("Other", true)});
    // The missing option is reported first, even though a comment is given. Errors are held as
    // string keys, not as translated text.
    EXPECT_FALSE(form->submitClicked("hello"));
    EXPECT_EQ(form->errorMessage.get(), "connection.rating.error.no.option.selected");
    form->optionSelected(1);
    EXPECT_EQ(form->errorMessage.get(), "");
    EXPECT_EQ(form->placeholder.get(), "Tell us about Other");
    // "Other" requires a comment, so an empty one is refused. A refused submit must leave the form
    // idle and send no ticket.
    EXPECT_FALSE(form->submitClicked(""));
    EXPECT_EQ(form->errorMessage.get(), "connection.rating.error.no.comment");
    EXPECT_FALSE(form->requestInProcess.get());
    EXPECT_TRUE(tickets.empty());

    struct Case {
        std::size_t option;
        std::string comment;
        std::string message;
    };
    // The message is the title in brackets, then a space and the comment as typed. Two spaces
    // count as a comment and are not trimmed, so "[Other]" is followed by three spaces; an empty
    // comment adds nothing, not even the separating space.
    const std::vector<Case> cases = {
        {1, "  ", "[Other]   "},
        {0, "", "[Slow]"},
        {0, "very slow", "[Slow] very slow"},
    };
    for (const auto& c : cases) {
        form->optionSelected(c.option);
        ASSERT_TRUE(form->submitClicked(c.comment));
        EXPECT_EQ(tickets.back(), (nlohmann::json{{"message", c.message}, {"uuid", "cust-77"}}));
        // The same form serves all three rows, and it refuses a submit while a ticket is pending,
        // so each one is answered before the next row.
        answerTicket(ConnectionRatingModel::SubmitTicketAPIResponseModel{5});
    }
}

TEST_F(Rating, SubmitIsOffWhileSending) {
    auto form = makeForm({reason("Slow", false)});
    form->optionSelected(0);
    ASSERT_TRUE(form->submitClicked("x"));
    EXPECT_TRUE(form->requestInProcess.get());
    // The second click is refused while the first ticket is unanswered; the count of 1 shows that
    // it did not send a duplicate.
    EXPECT_FALSE(form->submitClicked("x"));
    EXPECT_EQ(tickets.size(), 1u);
    answerTicket(ConnectionRatingModel::SubmitTicketAPIResponseModel{5});
    EXPECT_FALSE(form->requestInProcess.get());
}

TEST(RatingReply, TicketIdMustBeANumber) {
    using Model = ConnectionRatingModel::SubmitTicketAPIResponseModel;
    EXPECT_TRUE(Model::decode(nlohmann::json{{"ticket_id", 5}}));
    // The text "5" is not converted to a number, and a reply without the field is refused as well.
    EXPECT_FALSE(Model::decode(nlohmann::json{{"ticket_id", "5"}}));
    EXPECT_FALSE(Model::decode(nlohmann::json::object()));
}

// A sent rating closes the sheet (then offers another server); a failed one keeps it open
// with an error, so the comment is not lost and the user is not thanked for nothing.
TEST_F(Rating, AnswerRecordsClosesThenOffersSwitch) {
    struct Case {
        bool success;
        Reason::Action action;
        Event event;
        std::vector<int> closed;
        std::string error;
    };
    const std::vector<Case> cases = {
        {true, Reason::Action::Default, Event::appFeedbackSession, {1}, ""},
        {false,
         Reason::Action::Default,
         Event::appFailFeedbackSession,
         {},
         "api.unknown.error.message"},
        {true, Reason::Action::SwitchServer, Event::appFeedbackSession, {1, -1}, ""},
        {false,
         Reason::Action::SwitchServer,
         Event::appFailFeedbackSession,
         {},
         "api.unknown.error.message"},
    };
    for (const auto& c : cases) {
        // Both records belong to the fixture and outlive each form. Without clearing them, the
        // second row, which expects no close at all, would still see the 1 left by the first.
        closed.clear();
        tracker->events.clear();
        auto form = makeForm({reason("Slow", false, c.action)});
        form->optionSelected(0);
        ASSERT_TRUE(form->submitClicked("late"));
        if (c.success) {
            answerTicket(ConnectionRatingModel::SubmitTicketAPIResponseModel{9});
        } else {
            // Neither the code 503 nor the error's own text reaches the form, which shows the
            // general error key instead.
            answerTicket(apiError(503));
        }
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(form->errorMessage.get(), c.error);
        EXPECT_FALSE(form->requestInProcess.get());
        ASSERT_EQ(tracker->events.size(), 1u);
        EXPECT_EQ(tracker->events[0].first, c.event);
        // The whole object is compared, so an extra or missing property fails too. The DNS was
        // never set and is sent as an empty string, not left out.
        EXPECT_EQ(tracker->events[0].second,
                  (nlohmann::json{{"server_ip", "10.0.0.1"},
                                  {"server_dns", ""},
                                  {"selected_protocol_name", "Automatic"},
                                  {"dialed_protocol_name", "WireGuard"},
                                  {"type", "rating"},
                                  {"prompt-type", "in-session"},
                                  {"reason", "Slow"},
                                  {"comment", "late"},
                                  {"submit", c.success}}));
    }
}

TEST_F(Rating, CancelWithoutSelection) {
    auto form = makeForm({reason("Slow", false)});
    // Cancelling skips validation: with no option chosen it still closes with response 0 and
    // records an event, with an empty reason and no ticket.
    form->cancelClicked("meh");
    EXPECT_EQ(closed, std::vector<int>{0});
    ASSERT_EQ(tracker->events.size(), 1u);
    EXPECT_EQ(tracker->events[0].second["reason"], "");
    EXPECT_EQ(tracker->events[0].second["submit"], false);
    EXPECT_TRUE(tickets.empty());
}

// Prompt

struct Prompt : ::testing::Test, FeedbackFixture {
    // Base classes are constructed before members, so services is already filled in when this
    // initializer uses it.
    DashboardFeedbackModel model{services.prompt()};
};

TEST_F(Prompt, DueTable) {
    struct Case {
        std::optional<std::string> last;
        std::optional<std::string> ongoing;
        bool due;
    };
    // Feedback is due exactly when the two ids differ, with a missing id counting as a value of
    // its own: none and none is not due, while "1" and none is.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, "1", true},
        {"1", std::nullopt, true},
        {"1", "1", false},
        {"1", "2", true},
    };
    for (const auto& c : cases) {
        appPreferences->setLastFeedbackConnectionId(c.last);
        appPreferences->setOnGoingConnectionId(c.ongoing);
        EXPECT_EQ(model.isFeedbackDue(), c.due);
        // The container has to agree with the prompt model on each row. It gets an empty Prompt
        // because nothing is opened here.
        FeedbackContainerModel container(services.container(), {});
        EXPECT_EQ(container.isFeedbackDue(), c.due);
    }
}

TEST_F(Prompt, FollowUpBySignUpAge) {
    // A late-evening instant: the sign-up date reads as that day's midnight, so 34 days are
    // four whole weeks and 35 days five.
    clock->setNow(std::chrono::system_clock::from_time_t(1'700'000'000));
    // Stores the local calendar date that lies the given number of 24-hour days before the fake
    // clock. Only the date is kept, which is why the time of day drops out of the sign-up age.
    auto daysAgo = [this](int days) {
        const std::time_t when =
            std::chrono::system_clock::to_time_t(clock->now() - std::chrono::hours(24 * days));
        std::tm local{};
        localtime_r(&when, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        (void)stores.defaults->set("UserPreferences.signUpDate", std::string(text));
    };
    using FollowUp = DashboardFeedbackModel::FollowUp;
    struct Case {
        int days;
        bool rated;
        bool referred;
        FollowUp followUp;
    };
    // The store rating comes before the referral: with neither done, 35 days gives storeRating;
    // once rated, the referral follows; with both done nothing is left to ask.
    const std::vector<Case> cases = {
        {34, false, false, FollowUp::none},
        {35, false, false, FollowUp::storeRating},
        {60, true, false, FollowUp::referAFriend},
        {60, true, true, FollowUp::none},
    };
    for (const auto& c : cases) {
        daysAgo(c.days);
        preferences->setRatedOnStore(c.rated);
        preferences->setReferredAFriend(c.referred);
        EXPECT_EQ(model.feedbackLiked(), c.followUp) << c.days;
    }
    (void)stores.defaults->set("UserPreferences.signUpDate", std::string("not a date"));
    EXPECT_EQ(model.feedbackLiked(), FollowUp::none);
}

TEST_F(Prompt, ThumbsUpToDoAsksRatingNext) {
    appPreferences->setOnGoingConnectionId("5");
    EXPECT_EQ(model.feedback().type, FeedbackType::DO);
    // Copies the ongoing id "5" into the last answered one, which makes the two equal and the
    // prompt no longer due. It also marks the desired outcome as achieved, and that moves the next
    // question from DO to Rating.
    model.feedbackLiked();
    EXPECT_EQ(appPreferences->lastFeedbackConnectionId(), std::optional<std::string>("5"));
    EXPECT_FALSE(model.isFeedbackDue());
    EXPECT_TRUE(preferences->desiredOutcomeAchieved());
    EXPECT_EQ(model.feedback().type, FeedbackType::Rating);
    EXPECT_EQ(ConnectionModel::Feedback::promptText(model.feedback().type),
              "connection.feedback.text.rating");
    const auto rated = eventsOf(Event::appRateSession);
    ASSERT_EQ(rated.size(), 1u);
    // The event carries the question that was answered, although feedback() has already moved on
    // to Rating by now.
    EXPECT_EQ(rated[0].second["type"], "DO");
    EXPECT_EQ(rated[0].second["rating"], "good");
}

TEST_F(Prompt, EventsMergeOverConnectedProperties) {
    (void)stores.defaults->set("AppPreference.analyticsConnectedProperties",
                               nlohmann::json{{"type", "connect"}, {"country", "DE"}});
    // Only the rating event takes these connection values; the event for showing the prompt has no
    // server or protocol keys.
    info.connectedIp = "10.1.1.1";
    info.selectedProtocol = "IKEv2";
    model.trackPromptShown(FeedbackType::Rating);
    model.trackRating(DashboardFeedbackModel::RatingAnswer::bad, FeedbackType::DO);
    ASSERT_EQ(tracker->events.size(), 2u);
    // The stored "type" of "connect" gives way to the prompt's own value, while "country", which
    // the prompt does not set, survives the merge.
    EXPECT_EQ(tracker->events[0].first, Event::appViewSessionPrompt);
    EXPECT_EQ(
        tracker->events[0].second,
        (nlohmann::json{{"type", "rating"}, {"country", "DE"}, {"prompt-type", "in-session"}}));
    EXPECT_EQ(tracker->events[1].second, (nlohmann::json{{"type", "DO"},
                                                         {"country", "DE"},
                                                         {"prompt-type", "in-session"},
                                                         {"server_ip", "10.1.1.1"},
                                                         {"server_dns", ""},
                                                         {"selected_protocol_name", "IKEv2"},
                                                         {"dialed_protocol_name", ""},
                                                         {"rating", "bad"}}));
}

TEST_F(Prompt, ServerFeedbackNeedsSettingAndIdentifier) {
    catalogue::LastConnection last;
    last.server.code = "DE";
    last.nasIdentifier = "nas-1";
    appPreferences->setLastConnection<catalogue::Server>(last);
    // The setting has not been turned on yet, so this answer is dropped, not kept for later.
    model.recordServerFeedback(true);
    EXPECT_FALSE(preferences->personalizeServer().has_value());
    preferences->setEnablePersonaliseServer(true);
    model.recordServerFeedback(true);
    // A second answer for the same identifier replaces the first, so "DE" ends with the single
    // entry nas-1 and false.
    model.recordServerFeedback(false);
    const auto map = preferences->personalizeServer();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("DE"), (std::vector<core::PersonalizeServer>{{"nas-1", false}}));
}

// Container

struct Container : ::testing::Test, FeedbackFixture {
    Container() {
        // isShown reads the flag that present and dismiss write, so the model sees the effect of
        // its own calls as it would with a real prompt.
        FeedbackContainerModel::Prompt prompt;
        prompt.isShown = [this] { return shown; };
        prompt.present = [this] {
            shown = true;
            ++presented;
        };
        prompt.dismiss = [this] { shown = false; };
        container = std::make_unique<FeedbackContainerModel>(services.container(), prompt);
    }
    std::unique_ptr<FeedbackContainerModel> container;
    bool shown = false;
    // Counts openings apart from the flag, so a prompt that opened and closed again would still be
    // noticed.
    int presented = 0;
};

TEST_F(Container, ConnectedShowsButtonAndOpensOpenQuestion) {
    using State = engine::EngineConnectionState;
    // No answered id is set, so feedback is due, and the desired outcome is not yet achieved:
    // together these make Connected open the prompt by itself.
    appPreferences->setOnGoingConnectionId("1");
    container->vpnStateChanged(State::Connected);
    EXPECT_FALSE(container->hidden.get());
    EXPECT_TRUE(shown);
    // A second Connected while open closes it again.
    container->vpnStateChanged(State::Connected);
    EXPECT_FALSE(shown);
    // Connecting leaves the button in place, and a click opens the prompt again; Disconnected then
    // closes the prompt and hides the button.
    container->vpnStateChanged(State::Connecting);
    EXPECT_FALSE(container->hidden.get());
    container->feedbackButtonClicked();
    EXPECT_TRUE(shown);
    container->vpnStateChanged(State::Disconnected);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(container->hidden.get());

    preferences->setDesiredOutcomeAchieved(true);
    // Both ids are now "1", so nothing is due and Connected no longer brings the button back.
    appPreferences->setLastFeedbackConnectionId("1");
    container->vpnStateChanged(State::Connected);
    EXPECT_TRUE(container->hidden.get());
    EXPECT_FALSE(shown);
}

TEST_F(Container, AnswerLocksThenCloses) {
    appPreferences->setOnGoingConnectionId("1");
    // Once the outcome is achieved, Connected shows only the button. Otherwise the prompt would
    // already be open and the click below would close it.
    preferences->setDesiredOutcomeAchieved(true);
    container->vpnStateChanged(engine::EngineConnectionState::Connected);
    container->feedbackButtonClicked();
    ASSERT_TRUE(shown);
    container->feedbackGiven();
    // The lock lasts 3200 ms: at 3199 the prompt is still open and takes no input, and one more
    // millisecond closes it, hides the button and ends the lock.
    timers->advance(std::chrono::milliseconds(3199));
    container->feedbackButtonClicked();  // ignored while locked
    EXPECT_TRUE(shown);
    EXPECT_FALSE(container->shouldInteract());
    timers->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(container->hidden.get());
    EXPECT_TRUE(container->shouldInteract());
    // Gone within the delay: the timer does nothing.
    container->feedbackGiven();
    container.reset();
    // Four seconds go past the 3200 ms delay, so it expires after the container has been
    // destroyed.
    EXPECT_NO_FATAL_FAILURE(timers->advance(std::chrono::seconds(4)));
}

TEST_F(Container, SdkReadyActsOnlyWhenConnected) {
    appPreferences->setOnGoingConnectionId("1");
    // sdkInitialized reads the current status instead of waiting for a state change, so the status
    // must be set before the call.
    vpn->currentStatus = kit::VpnControls::kConnecting;
    container->sdkInitialized();
    EXPECT_TRUE(container->hidden.get());
    vpn->currentStatus = kit::VpnControls::kConnected;
    container->sdkInitialized();
    EXPECT_FALSE(container->hidden.get());
    // Feedback is due and the outcome not achieved, yet the prompt stays closed: here only the
    // button appears, unlike on a change to Connected.
    EXPECT_EQ(presented, 0);
}

}  // namespace
}  // namespace qox::support::test

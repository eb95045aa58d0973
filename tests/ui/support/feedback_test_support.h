/*
 * Wires the feedback services to the kit's fakes and turns both network calls into queues that the
 * test controls. A call stores its parameters in a list and its callback in a queue; answerLogin
 * and answerTicket release callbacks in the order they were sent. A test can therefore examine a
 * model before, between and after replies.
 */
#pragma once

#include "kit_test_support.h"
#include "ui/support/feedback_services.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qox::support::test {

// The kit's fakes signed in as "alice", with the two requests held until answered and the
// engine's record as the test sets it.
struct FeedbackFixture : kit::test::KitFixture {
    using LoginDone = std::function<void(TroubleshootModel::LoginReply)>;
    using TicketDone = std::function<void(ConnectionRatingModel::Reply)>;

    FeedbackFixture() {
        services.context = context;
        services.bundle = stores.bundle;
        // Read at the time of the call, so a test may change info after building a model. The
        // lambdas hold this, so whatever uses these services must not outlive the fixture.
        services.connectionInfo = [this] { return info; };
        services.clock = clock;
        services.accountCheck = [this](nlohmann::json parameters, LoginDone done) {
            // Parameters stay listed after the answer, while the callback is removed, so tests can
            // still count all requests sent.
            loginRequests.push_back(parameters);
            pendingLogins.push_back(std::move(done));
        };
        services.ticketPost = [this](nlohmann::json parameters, TicketDone done) {
            tickets.push_back(parameters);
            pendingTickets.push_back(std::move(done));
        };
    }

    void answerLogin(TroubleshootModel::LoginReply reply) {
        ASSERT_FALSE(pendingLogins.empty());
        // The callback leaves the queue before it runs, so a new request sent from inside it is
        // queued cleanly behind those still waiting.
        auto done = std::move(pendingLogins.front());
        pendingLogins.pop_front();
        done(std::move(reply));
    }
    void answerTicket(ConnectionRatingModel::Reply reply) {
        ASSERT_FALSE(pendingTickets.empty());
        auto done = std::move(pendingTickets.front());
        pendingTickets.pop_front();
        done(std::move(reply));
    }

    static account::LoginAPIResponseModel loginWith(std::vector<core::User::Status> statuses) {
        account::LoginAPIResponseModel reply;
        // One entry per status, in the given order; an empty list gives a reply without usernames.
        for (const auto status : statuses) {
            account::LoginAPIResponseModel::Username username;
            username.username = "alice";
            username.status = status;
            reply.usernames.push_back(username);
        }
        return reply;
    }
    static Error apiError(long code) { return Error{"QoxVPNError", code, "refused", {}}; }

    // Event names in order, for the events with these tags.
    std::vector<std::pair<core::EventTracker::Event, nlohmann::json>> eventsOf(
        core::EventTracker::Event event) const {
        std::vector<std::pair<core::EventTracker::Event, nlohmann::json>> out;
        for (const auto& entry : tracker->events) {
            if (entry.first == event) out.push_back(entry);
        }
        return out;
    }

    engine::ConnectionInfo info;
    FeedbackServices services;
    std::vector<nlohmann::json> loginRequests;
    std::deque<LoginDone> pendingLogins;
    std::vector<nlohmann::json> tickets;
    std::deque<TicketDone> pendingTickets;
};

}  // namespace qox::support::test

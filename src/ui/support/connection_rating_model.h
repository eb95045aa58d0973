#pragma once

#include "api/app_manager.h"
#include "core/event_tracker.h"
#include "engine/engine_records.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qox::support {

// The connection engine's current record, read when an event is made.
using ConnectionInfoSource = std::function<engine::ConnectionInfo()>;

// The rating ticket after a thumbs-down and its two analytics events.
class ConnectionRatingModel {
  public:
    // The reply of a rating ticket: an integer "ticket_id" is required.
    struct SubmitTicketAPIResponseModel {
        std::int64_t ticketId = 0;
        static Result<SubmitTicketAPIResponseModel> decode(const nlohmann::json& json);
        nlohmann::json encode() const;
        static const std::vector<std::string>& codingKeys();
    };
    using Reply = Result<SubmitTicketAPIResponseModel>;
    // Posts the parameters to the ticket endpoint; completes once, on the main queue.
    using TicketPost =
        std::function<void(nlohmann::json parameters, std::function<void(Reply)> done)>;

    struct Services {
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<api::AppManager> appManager;  // the signed-in customer id
        ConnectionInfoSource connectionInfo;
        TicketPost ticketPost;
    };

    explicit ConnectionRatingModel(Services services) : services_(std::move(services)) {}

    // "[title]", then one space and the comment when there is one.
    static std::string message(const std::string& reasonTitle, const std::string& comment);
    // {"message", "uuid"}: the key says uuid, the value is the customer id.
    nlohmann::json parameters(const std::string& reasonTitle, const std::string& comment) const;

    void submitTicket(const std::string& reasonTitle, const std::string& comment,
                      std::function<void(Reply)> completion) const;
    void trackFeedback(const std::string& reasonTitle, const std::string& comment,
                       bool submitted) const;
    void trackFeedbackFailure(const std::string& reasonTitle, const std::string& comment) const;

    // The nine properties of both events.
    static nlohmann::json properties(const engine::ConnectionInfo& info,
                                     const std::string& reasonTitle, const std::string& comment,
                                     bool submitted);

  private:
    Services services_;
};

}  // namespace qox::support

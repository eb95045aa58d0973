#pragma once

#include "api/networking.h"
#include "api/profile_records.h"
#include "core/app_query_items.h"
#include "core/user.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qox::support {

// What every ticket screen's model is built over; the app fills it once and hands it on.
struct SupportTicketServices {
    std::shared_ptr<api::Networking> networkingManager;
    std::shared_ptr<core::User> user;
    // The language the ticket names comes from its defaults; the member link's items too.
    std::shared_ptr<const core::AppQueryItems> queryItems;
    std::string versionWithBuild;  // "1.2.3 (45)"
    std::string osVersion;         // "x.y.z"
    std::string ticketsUrl;        // the member area's tickets page
    std::string linkSalt;
};

// One support ticket being written: sends it to the account API and keeps the number the API
// gave it; builds the member-area link to the user's tickets.
class SupportTicketModel {
  public:
    static constexpr std::size_t kLimit = 1500;
    static constexpr std::string_view kSubject = "Support ticket from QoxVPN Mac.";
    using Reply = api::SupportAPIResponseModel;

    explicit SupportTicketModel(SupportTicketServices services);

    std::string buttonTitle = "Member area";
    std::string message;
    std::size_t limit = kLimit;

    // The ticket's ten parameters; the message cut to `limit` characters as a reader counts them
    // and without control characters (tab and line breaks kept).
    nlohmann::json parameters() const;
    // Sends a copy of the ticket; `completion` runs once on the main queue: true when the API
    // accepted it and its number ("" when the reply had none) was stored, false otherwise
    // (nothing stored, the earlier number kept).
    void submitTicket(std::function<void(bool)> completion) const;
    // The number of the last accepted ticket, "" before the first.
    std::string ticketNumber() const;
    // The tickets page with the app's items and "sUsername"; "uuid" and "token" for users who
    // sign in by e-mail.
    std::string memberAreaURL() const;

  private:
    SupportTicketServices services_;
};

}  // namespace qox::support

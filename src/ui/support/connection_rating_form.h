#pragma once

#include "platform/observable.h"
#include "ui/support/connection_rating_model.h"
#include "ui/support/dislike_reasoner.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::support {

// The rating sheet's decisions without widgets: the reasons offered, validation, the send and
// how the sheet ends.
class ConnectionRatingForm {
  public:
    static constexpr int kResponseOK = 1;
    static constexpr int kResponseCancel = 0;
    // Shown when the ticket could not be sent.
    static constexpr const char* kSendFailedMessage = "api.unknown.error.message";

    struct Services {
        ConnectionRatingModel::Services model;
        // Ends the sheet with a response; nothing when it is no longer shown.
        std::function<void(int response)> close;
        // Offers another server of the same kind (the switch-server alert).
        std::function<void()> showSwitchServer;
    };

    // `reasons` as loaded; none gives a form without options.
    ConnectionRatingForm(Services services,
                         std::optional<std::vector<DislikeReasoner::Reason>> reasons);
    ~ConnectionRatingForm();
    ConnectionRatingForm(const ConnectionRatingForm&) = delete;
    ConnectionRatingForm& operator=(const ConnectionRatingForm&) = delete;

    const std::optional<std::vector<DislikeReasoner::Reason>>& reasons() const { return reasons_; }
    const std::optional<DislikeReasoner::Reason>& selectedReason() const { return selected_; }

    // The validation or send-failure message's string key; empty when there is none.
    platform::Observable<std::string> errorMessage{""};
    platform::Observable<bool> requestInProcess{false};
    // The comment box's placeholder, from the selected reason.
    platform::Observable<std::string> placeholder{""};

    void optionSelected(std::size_t index);
    // Validates; sends when the form is complete. False when nothing was sent.
    bool submitClicked(const std::string& comment);
    void cancelClicked(const std::string& comment);

  private:
    void ticketAnswered(const DislikeReasoner::Reason& reason, const std::string& comment,
                        bool success);

    Services services_;
    ConnectionRatingModel model_;
    std::optional<std::vector<DislikeReasoner::Reason>> reasons_;
    std::optional<DislikeReasoner::Reason> selected_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::support

#include "ui/support/connection_rating_form.h"

namespace qox::support {

ConnectionRatingForm::ConnectionRatingForm(
    Services services, std::optional<std::vector<DislikeReasoner::Reason>> reasons)
    : services_(std::move(services)), model_(services_.model), reasons_(std::move(reasons)) {}

ConnectionRatingForm::~ConnectionRatingForm() {
    *alive_ = false;
}

void ConnectionRatingForm::optionSelected(std::size_t index) {
    errorMessage.set("");
    if (!reasons_ || index >= reasons_->size()) return;
    selected_ = (*reasons_)[index];
    placeholder.set(selected_->placeholder);
}

bool ConnectionRatingForm::submitClicked(const std::string& comment) {
    errorMessage.set("");
    if (!selected_) {
        errorMessage.set("connection.rating.error.no.option.selected");
        return false;
    }
    // Spaces are a comment: the text is not trimmed.
    if (selected_->isReasonRequired && comment.empty()) {
        errorMessage.set("connection.rating.error.no.comment");
        return false;
    }
    // One ticket per sheet at a time: Submit is off while one is on its way.
    if (requestInProcess.get()) return false;
    requestInProcess.set(true);
    const DislikeReasoner::Reason reason = *selected_;
    std::weak_ptr<bool> alive = alive_;
    // The model is copied: a closed sheet's answer still records its event.
    auto model = std::make_shared<ConnectionRatingModel>(model_);
    auto close = services_.close;
    auto showSwitchServer = services_.showSwitchServer;
    model_.submitTicket(reason.title, comment,
                        [this, alive, model, close, showSwitchServer, reason,
                         comment](ConnectionRatingModel::Reply reply) {
                            const auto guard = alive.lock();
                            if (guard && *guard) {
                                ticketAnswered(reason, comment, static_cast<bool>(reply));
                                return;
                            }
                            // The sheet went first: only the record of the answer and the offer
                            // remain.
                            if (reply) {
                                model->trackFeedback(reason.title, comment, true);
                            } else {
                                model->trackFeedbackFailure(reason.title, comment);
                            }
                            if (reason.action == DislikeReasoner::Reason::Action::SwitchServer &&
                                showSwitchServer) {
                                showSwitchServer();
                            }
                        });
    return true;
}

void ConnectionRatingForm::ticketAnswered(const DislikeReasoner::Reason& reason,
                                          const std::string& comment, bool success) {
    requestInProcess.set(false);
    if (!success) {
        model_.trackFeedbackFailure(reason.title, comment);
        // The sheet stays with the reason and comment as they were, so the user can send
        // again or cancel; closing would thank them for a rating that never arrived.
        errorMessage.set(kSendFailedMessage);
        return;
    }
    model_.trackFeedback(reason.title, comment, true);
    auto showSwitchServer = services_.showSwitchServer;
    // Closing may delete this form.
    services_.close(kResponseOK);
    if (reason.action == DislikeReasoner::Reason::Action::SwitchServer && showSwitchServer) {
        showSwitchServer();
    }
}

void ConnectionRatingForm::cancelClicked(const std::string& comment) {
    model_.trackFeedback(selected_ ? selected_->title : std::string(), comment, false);
    services_.close(kResponseCancel);
}

}  // namespace qox::support

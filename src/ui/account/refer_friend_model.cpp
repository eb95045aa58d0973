/*
 * Fetches the signed-in user's referral link and builds the share, e-mail and copy texts from it.
 * A reply is decoded into a record, then published through the link observable, or through the
 * error observable when the request fails. The text builders read the link observable at the
 * moment they are called, so they follow a new link or a sign-out at once. A login counter ties
 * each request to the login it was made for.
 */
#include "ui/account/refer_friend_model.h"

#include "core/url_components.h"

namespace qox::ui::account {

Result<ReferAFriendResponseModel> ReferAFriendResponseModel::decode(const nlohmann::json& json) {
    ReferAFriendResponseModel out;
    api::JsonReader reader(json, "ReferAFriendResponseModel");
    reader.required(out.referralLink, "referral_link");
    reader.required(out.referId, "refer_id");
    // One check after both reads covers either field; a partly filled record is not returned.
    if (reader.failed()) return reader.error();
    return out;
}

nlohmann::json ReferAFriendResponseModel::encode() const {
    api::JsonWriter writer;
    writer.put("referral_link", referralLink);
    writer.put("refer_id", referId);
    return writer.take();
}

const std::vector<std::string>& ReferAFriendResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"referral_link", "refer_id"};
    return keys;
}

std::shared_ptr<ReferFriendModel> ReferFriendModel::create(Dependencies dependencies) {
    // The constructor is private, so make_shared cannot call it. The object has to be owned by a
    // shared pointer, because fetchReferralLink relies on weak_from_this.
    return std::shared_ptr<ReferFriendModel>(new ReferFriendModel(std::move(dependencies)));
}

ReferFriendModel::ReferFriendModel(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void ReferFriendModel::fetchReferralLink() {
    if (!deps_.networkingManager) return;
    std::weak_ptr<ReferFriendModel> weak = weak_from_this();
    deps_.networkingManager->get<ReferAFriendResponseModel>(
        api::Endpoint::ReferAFriend, {}, {},
        [weak, login = login_](Result<ReferAFriendResponseModel> result) {
            auto self = weak.lock();
            if (!self || self->login_ != login) return;
            if (!result) {
                self->trackReferralFailure(result.error());
                // The link observable is left alone on failure, so a link fetched earlier stays
                // usable.
                self->errorMessage.set(api::Networking::localizedErrorMessage(
                    result.error().localizedDescription, self->deps_.localized));
                return;
            }
            if (self->deps_.preservedPreferences) {
                self->deps_.preservedPreferences->setReferralLink(result.value().referralLink);
            }
            self->referralLink.set(result.value().referralLink);
        });
}

void ReferFriendModel::signedOut() {
    ++login_;
    referralLink.set(std::nullopt);
    errorMessage.set(std::nullopt);
}

void ReferFriendModel::trackShareClicked() {
    if (!deps_.eventTracker) return;
    deps_.eventTracker->track(core::EventTracker::Event::appClickReferAFriend,
                              nlohmann::json{{"selected_interface_screen", "Refer a friend"},
                                             {"selected_interface", "Share button"},
                                             {"initiated_by", "User"}});
}

void ReferFriendModel::trackReferralFailure(const Error& error) {
    if (!deps_.eventTracker) return;
    deps_.eventTracker->track(
        core::EventTracker::Event::appFailReferAFriendInvite,
        nlohmann::json{{"reason", error.localizedDescription}, {"code", error.code}});
}

std::optional<std::string> ReferFriendModel::shareText() const {
    const auto link = referralLink.get();
    // An empty link counts as no link here.
    if (!link || link->empty()) return std::nullopt;
    std::string format =
        deps_.localized ? deps_.localized("refer.a.friend.sharing.message %@") : std::string("%@");
    const auto slot = format.find("%@");
    // A translation that lacks the placeholder still carries the link, added after a space.
    if (slot == std::string::npos) return format + " " + *link;
    return format.replace(slot, 2, *link);
}

std::string ReferFriendModel::emailBody() const {
    // With no link the invitation ends in the site's root address.
    return std::string(kEmailBody) + referralLink.get().value_or(deps_.websiteRoot);
}

std::string ReferFriendModel::mailtoUrl() const {
    // Subject and body are encoded separately, so a space or "&" inside them cannot end or split a
    // query part.
    return "mailto:?subject=" + core::UrlComponents::percentEncodeQueryPart(kEmailSubject) +
           "&body=" + core::UrlComponents::percentEncodeQueryPart(emailBody());
}

std::string ReferFriendModel::copiedText() const {
    return referralLink.get().value_or(deps_.websiteRoot + "/");
}

}  // namespace qox::ui::account

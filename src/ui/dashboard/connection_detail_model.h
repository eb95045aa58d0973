#pragma once

#include "api/networking.h"
#include "platform/observable.h"
#include "ui/dashboard/connection_components_model.h"
#include "ui/dashboard/member_area_links.h"
#include "ui/dashboard/traffic_text.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace qox::dashboard {

// The connection-detail panel's values, the port-forwarding add-on's state and the add-on
// pages. The status request goes through `requestPortForwarding`; its reply is handled here.
class ConnectionDetailModel : public std::enable_shared_from_this<ConnectionDetailModel> {
  public:
    // The reply of "/user/portforwarding/v3"; every key is required.
    struct PortForwardingResponseModel {
        enum class Status { Active, Disabled, Expired };
        bool allOpened = false;
        bool allBlocked = false;
        bool blockAllExcept = false;
        std::string enabledPorts;
        Status status = Status::Disabled;
        std::string expiryDate;
        // Fails on a missing key, another type or an unknown status.
        static Result<PortForwardingResponseModel> decode(const nlohmann::json& json);
        nlohmann::json encode() const;
        static const std::vector<std::string>& codingKeys();
    };
    struct OpenPorts {
        std::string ports;
        bool operator==(const OpenPorts&) const = default;
    };
    enum class PortForwardingState { AllOpened, AllBlocked, FailedToLoad, NetworkFailure };
    using PortForwardingStatus = std::variant<PortForwardingState, OpenPorts>;
    static PortForwardingStatus portForwardingState(const PortForwardingResponseModel& reply);

    // Sends the status request with its parameters; completes on the main queue with the
    // reply's JSON or an error (negative codes: the network).
    using Request = std::function<void(nlohmann::json parameters,
                                       std::function<void(Result<nlohmann::json>)> completion)>;

    // The add-on dialog: shows the page as a sheet and answers 1 (get) or -1001 (cancel).
    using ShowAddonDialog =
        std::function<void(const std::string& pageUrl, std::function<void(int)> done)>;

    ConnectionDetailModel(DashboardServices services, Request requestPortForwarding,
                          ShowAddonDialog showAddonDialog);
    // The request over the account API ("/user/portforwarding/v3").
    static Request portForwardingRequest(std::shared_ptr<api::Networking> networking);

    platform::Observable<std::string> dataIn{"0"};
    platform::Observable<std::string> dataOut{"0"};
    platform::Observable<std::string> dataInUnit{"KB"};
    platform::Observable<std::string> dataOutUnit{"KB"};
    // Number and unit as the labels show them, so a sample changes each label once.
    platform::Observable<std::string> dataInText{"0 KB"};
    platform::Observable<std::string> dataOutText{"0 KB"};
    platform::Observable<bool> loadingPortForwardingStatus{false};
    platform::Observable<std::string> portForwardingStatus{""};
    platform::Observable<bool> portForwardingStatusUpdated{false};
    const std::string ipType = "Shared";
    // The kill-switch row: "on" only while its rules are known to be loaded; a warning (the
    // row's alarm colour) while the setting asks for them and they do not hold.
    platform::Observable<std::string> iksStatus;
    platform::Observable<bool> iksStatusWarning{false};

    void engineDataTransmitted(const std::any& object);
    // "KillSwitchHoldChanged" (its object is the engine's new hold; any other is ignored).
    void killSwitchHoldChanged(const std::any& object);
    void fetchPortForwardingStatus();
    void retryButton();
    void handlePortForwardingReply(const Result<nlohmann::json>& reply,
                                   const std::function<void(PortForwardingStatus)>& completion);
    void showPortForwardingStatus(const PortForwardingStatus& status);

    // Member-area links of the add-ons.
    std::string addonsURL() const;
    std::string portForwardingURL() const;
    std::string getPortForwardingAddonURL() const;
    bool hasPortForwardingAddon() const;
    // The account holds a dedicated IP, whose session elsewhere the panel offers to end.
    bool hasDedicatedIp() const;

    void buyDedicatedIpButtonClicked();
    void buyPortForwardingButtonClicked();
    void showPreferencesScreen();

  private:
    void showKillSwitchHold(engine::KillSwitchHold hold);
    void offerAddon(core::WebLink page, const std::string& addon, const std::string& purchaseUrl);
    std::string webLink(core::WebLink link) const;
    nlohmann::json addonProperties(const std::string& addon) const;

    DashboardServices services_;
    Request request_;
    ShowAddonDialog showAddonDialog_;
    ConnectionComponentsModel model_;
    MemberAreaLinks links_;
};

}  // namespace qox::dashboard

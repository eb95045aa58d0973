#pragma once

#include "platform/bundle.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::support {

// The answers a thumbs-down offers, from "DislikeReasons.json": shipped with the application,
// copied once into its data folder and read from that copy afterwards.
class DislikeReasoner {
  public:
    static constexpr const char* kFileName = "DislikeReasons.json";

    struct Reason {
        enum class Action {
            Default,
            SwitchServer,
            ShowAppErrors,
            SwitchWireGuard,
            Skip,
            LiveChat,
            SubscriptionStatus
        };
        static std::string rawValue(Action action);
        // Exact match of a raw value; anything else is Default.
        static Action actionFromRaw(const std::string& raw);

        std::string title;
        std::string subtitle;
        std::string placeholder;
        std::string slug;
        bool isReasonRequired = false;
        Action action = Action::Default;

        // Strict types: a missing required key or a value of another type fails.
        static std::optional<Reason> decode(const nlohmann::json& json);
        bool operator==(const Reason&) const = default;
    };

    explicit DislikeReasoner(std::shared_ptr<const platform::Bundle> bundle);

    // The reasons in file order; none when they cannot be had (no file, a copy that fails,
    // malformed JSON, one bad element). Nothing is cached between calls.
    std::optional<std::vector<Reason>> loadReasons() const;

    static std::optional<std::vector<Reason>> decodeReasons(const std::string& bytes);

  private:
    std::shared_ptr<const platform::Bundle> bundle_;
};

}  // namespace qox::support

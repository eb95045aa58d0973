#pragma once

#include "core/localizer.h"

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::kit {

// A text of an alert: a localisation key (with "%@" arguments filled in order, as plain text)
// or a text shown as it stands.
struct AlertText {
    std::string value;
    bool literal = false;
    std::vector<std::string> arguments;

    static AlertText key(std::string key, std::vector<std::string> arguments = {});
    static AlertText plain(std::string text);

    bool empty() const { return value.empty(); }
    std::string resolve(const core::Localizer& localizer) const;
    bool operator==(const AlertText&) const = default;
};

// Replaces each "%@" of `format`, in order, with the next argument; extra placeholders stay.
std::string fillPlaceholders(const std::string& format, const std::vector<std::string>& arguments);

enum class AlertStyle : std::uint8_t { Warning = 0, Informational = 1, Critical = 2 };

// Where an alert goes: a sheet on the first window, a sheet on the window the caller named, an
// application-modal dialog, or a sheet on the active window (else the first visible one, else
// the first one).
enum class AlertTarget : std::uint8_t { FirstWindow, GivenWindow, ApplicationModal, ActiveWindow };

// Everything an alert shows, decided without widgets. Buttons answer 1000 + their index; with
// none, one "ok" answers 1000.
struct AlertSpec {
    static constexpr int kFirstButton = 1000;
    static constexpr int kSecondButton = 1001;
    static constexpr int kThirdButton = 1002;
    // What a sheet ended from outside answers.
    static constexpr int kAborted = -1000;

    AlertText message;
    AlertText informative;
    AlertStyle style = AlertStyle::Warning;
    std::vector<std::string> buttons;  // localisation keys, in order
    // The view under the texts; the widget layer knows its type (a factory of a QWidget).
    std::any accessory;
    AlertTarget target = AlertTarget::FirstWindow;
    const void* window = nullptr;  // for GivenWindow: the window, or a widget in it
    // The inert button, which Escape and the close button answer. None: every button acts, and
    // only a button ends the alert (Escape does nothing and the window has no close button).
    std::optional<int> decliningButton;
    // Names the sheet so that its owner can end this one later, not whatever sheet is in front.
    std::string sheetId;

    // The button keys as shown: the listed ones, or the default "ok".
    std::vector<std::string> shownButtons() const;

    // An alert from string keys. Escape and the close button answer the inert button: "ok" alone,
    // else the second one; alerts whose every button acts clear decliningButton.
    static AlertSpec make(const std::string& title, AlertText informative,
                          std::vector<std::string> buttons,
                          AlertStyle style = AlertStyle::Informational);

    // Whether `other` asks the same as this alert, so that one of them on screen is enough: both
    // name the same sheet, or, unnamed and without a view of their own, they show the same texts
    // and buttons in the same style.
    bool sameKindAs(const AlertSpec& other) const;
};

// Shows alerts. Completions run on the main thread with the button's response; an alert
// with no completion just shows.
class AlertPresenter {
  public:
    using Completion = std::function<void(int response)>;

    virtual ~AlertPresenter() = default;
    // With no window for the alert: nothing shown, a log line naming the title key, no call.
    // One alert of a kind at a time: while one of the same kind is shown or waits on the
    // window, the request is dropped without a call (the alert shown comes to the front).
    virtual void present(AlertSpec spec, Completion completion) = 0;
    // Whether `present` would find a window for the alert.
    virtual bool canPresent(const AlertSpec& spec) const = 0;
    // Ends the first window's alert sheet (answering kAborted); anything else stays.
    virtual void dismissAttachedSheet() = 0;
    // Ends the first window's alert named `sheetId`, shown or still waiting (answering
    // kAborted); every other sheet stays.
    virtual void dismissSheet(const std::string& sheetId) = 0;
};

}  // namespace qox::kit

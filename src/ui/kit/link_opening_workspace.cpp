/*
 * Puts an alert with the address in place of a silent failure when a web or mail link cannot be
 * opened. Both URL calls meet in openUrlWatched, which asks the handler check, then the desktop,
 * and turns to showAddress when either says no. The remaining calls pass straight to the wrapped
 * desktop.
 */
#include "ui/kit/link_opening_workspace.h"

#include "core/url_components.h"
#include "ui/kit/alert_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <cctype>

namespace qox::kit {

namespace {

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// What a mail link leaves to copy: the address and its query as written after "mailto:"; with
// no recipient, the message itself (subject and body, decoded), which is what goes into a mail.
std::string mailToCopy(const std::string& url) {
    // Cuts the prefix by length, which also suits "MAILTO:"; the caller has already matched the
    // scheme, so seven characters are there.
    const std::string written = url.substr(7);
    if (!written.empty() && written.front() != '?') return written;
    const auto components = core::UrlComponents::parse(url);
    if (!components) return written;
    std::string subject;
    std::string body;
    // Names are matched in lower case only, and a repeated item overwrites the one before it.
    for (const auto& item : components.value().queryItems()) {
        if (item.name == "subject" && item.value) subject = *item.value;
        if (item.name == "body" && item.value) body = *item.value;
    }
    if (subject.empty() && body.empty()) return written;
    // At most one part has text here, so joining them yields that part without a dangling dash.
    if (subject.empty() || body.empty()) return subject + body;
    return subject + " \u2014 " + body;
}

}  // namespace

LinkOpeningWorkspace::LinkOpeningWorkspace(std::shared_ptr<platform::Workspace> desktop,
                                           std::shared_ptr<AlertPresenter> presenter,
                                           HandlerCheck hasHandler)
    : desktop_(std::move(desktop)),
      presenter_(std::move(presenter)),
      hasHandler_(std::move(hasHandler)) {}

bool LinkOpeningWorkspace::openUrl(const std::string& url) {
    // The empty callback is what later selects the desktop's plain openUrl.
    return openUrlWatched(url, {});
}

bool LinkOpeningWorkspace::openUrlWatched(const std::string& url,
                                          std::function<void()> failedToOpen) {
    const std::string scheme = schemeOf(url);
    // The desktop's opener starts even when no program takes the address, and then fails
    // where nobody sees it: ask first whether one would.
    const bool needsHandler = scheme == "http" || scheme == "https" || scheme == "mailto";
    // The order matters: without a handler the desktop is not called and `failedToOpen` is
    // dropped, so the caller learns of it from the false result alone.
    const bool opened = (!needsHandler || hasHandler_(scheme)) &&
                        (failedToOpen ? desktop_->openUrlWatched(url, std::move(failedToOpen))
                                      : desktop_->openUrl(url));
    // Other schemes fail with only the false result. A failure reported later through the callback
    // does not come past here, so it shows no alert.
    if (!opened && needsHandler) showAddress(url);
    return opened;
}

void LinkOpeningWorkspace::showAddress(const std::string& url) {
    const std::string shown = schemeOf(url) == "mailto" ? mailToCopy(url) : url;
    auto spec = AlertSpec::make(kTitleKey, AlertText::key(kMessageKey), {kCopyKey, "ok"});
    spec.target = AlertTarget::ActiveWindow;
    // Both lambdas hold their own copy of the text, so neither needs `url` to outlive this call.
    spec.accessory = AccessoryFactory([shown](QWidget* parent) -> QWidget* {
        auto* address = new QLineEdit(QString::fromStdString(shown), parent);
        address->setObjectName(QString::fromLatin1(kAddressName));
        address->setReadOnly(true);
        address->setMinimumWidth(320);
        // Setting the text leaves the cursor at its end, which would scroll a long address past
        // its beginning.
        address->setCursorPosition(0);
        return address;
    });
    presenter_->present(std::move(spec), [shown](int response) {
        // Copy comes first in the button list above; reordering that list would change which
        // button copies.
        if (response != AlertSpec::kFirstButton) return;
        if (auto* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(QString::fromStdString(shown));
        }
    });
}

Status LinkOpeningWorkspace::launchApplication(const std::string& path,
                                               const std::vector<std::string>& arguments) {
    return desktop_->launchApplication(path, arguments);
}

bool LinkOpeningWorkspace::isApplicationRunning(const std::string& busName) {
    return desktop_->isApplicationRunning(busName);
}

Status LinkOpeningWorkspace::registerRunningInstance(const std::string& busName) {
    return desktop_->registerRunningInstance(busName);
}

}  // namespace qox::kit

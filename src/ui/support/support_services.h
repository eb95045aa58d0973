#pragma once

#include "core/event_tracker.h"
#include "core/localizer.h"
#include "platform/notification_center.h"
#include "platform/timer_scheduler.h"
#include "platform/workspace.h"
#include "ui/kit/alert.h"
#include "ui/support/support_ticket_model.h"
#include "ui/support/support_web_view.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::support {

// What the support screens are built over; the app fills it once.
struct SupportServices {
    SupportTicketServices tickets;
    kit::AlertContext alerts;
    std::shared_ptr<platform::Workspace> workspace;
    // A tracker for each event, as the screens send them.
    std::function<std::shared_ptr<core::EventTracker>()> makeEventTracker;
    std::shared_ptr<platform::TimerScheduler> timers;
    platform::NotificationCenter* center = nullptr;  // none: the default one
    std::shared_ptr<const core::Localizer> localizer;
    std::string faqUrl;             // the web site's root with "mode=light"
    std::string supportCentreUrl;   // the help-centre site's root
    std::string supportAnswersUrl;  // the support-answers page
    std::function<bool()> isDark;
    // Null result: no web views in this run (the module is missing); the screens say so.
    SupportWebViewFactory makeWebView;

    platform::NotificationCenter& notificationCenter() const {
        return center ? *center : platform::NotificationCenter::defaultCenter();
    }
    bool dark() const { return isDark && isDark(); }
    void track(core::EventTracker::Event event) const {
        if (makeEventTracker)
            if (auto tracker = makeEventTracker()) tracker->track(event);
    }
    // `base` with the app's items; the bare base when it does not decorate.
    std::string decorated(const std::string& base) const {
        if (tickets.queryItems)
            if (auto url = tickets.queryItems->appendingAppQueryItems(base)) return url.value();
        return base;
    }
    // The live chat's page: the support answers with the app's items.
    std::string supportAnswersAddress() const { return decorated(supportAnswersUrl); }
    void openInBrowser(const std::string& url) const {
        if (workspace) workspace->openUrl(url);
    }
};

}  // namespace qox::support

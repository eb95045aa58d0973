/*
 * Registers builders for the troubleshooting page, the feedback button and the prompt, plus the
 * segue that connects the last two. The builders cut their services out of one shared bundle when
 * they run, so registration itself creates no widget.
 */
#include "ui/support/feedback_scenes.h"

#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/support/dashboard_feedback_controller.h"
#include "ui/support/feedback_container_controller.h"
#include "ui/support/troubleshoot_view_controller.h"

namespace qox::support {

namespace {

constexpr const char* kStoryboard = "Main";

}  // namespace

void registerFeedbackScenes(FeedbackServices services) {
    // The lambdas share this one bundle and keep it alive after the function returns.
    const auto shared = std::make_shared<FeedbackServices>(std::move(services));
    auto& scenes = kit::SceneRegistry::shared();
    scenes.add(kStoryboard, "TroubleshootViewController", [shared](QWidget* parent) -> QWidget* {
        // Ownership follows Qt: the parent deletes the widget, and with a null parent that falls
        // to whoever asked for it.
        return new TroubleshootViewController(shared->troubleshoot(),
                                              SupportTexts(shared->context.localizer), parent);
    });
    scenes.add(kStoryboard, "FeedbackContainerController", [shared](QWidget* parent) -> QWidget* {
        return new FeedbackContainerController(shared->container(), shared->center(), parent);
    });
    scenes.add(kStoryboard, "DashboardFeedbackController", [shared](QWidget* parent) -> QWidget* {
        return new DashboardFeedbackController(*shared, SupportTexts(shared->context.localizer),
                                               parent);
    });
    // The storyboard and scene name must match the prompt's registration above, and the key is the
    // one FeedbackContainerController performs. Child is the segue kind the prompt is presented
    // with.
    kit::SegueRegistry::shared().add(
        FeedbackContainerController::kSegueFeedback,
        kit::Segue{kStoryboard, "DashboardFeedbackController", kit::SegueKind::Child});
}

}  // namespace qox::support

/*
 * Registers factories that build the support screens on request, and the transformer that turns a
 * bound message into the submit button's state. Nothing is constructed at registration; each
 * factory makes a new widget under the parent it is given.
 */
#include "ui/support/support_scenes.h"

#include "ui/support/faq_view_controller.h"
#include "ui/support/live_chat_view_controller.h"
#include "ui/support/support_rules.h"
#include "ui/support/support_ticket_view_controller.h"
#include "ui/support/support_view_controller.h"

namespace qox::support {

void registerSupportScenes(SupportServices services, kit::SceneRegistry& registry) {
    // The factories share ownership of one set of services, so it lives as long as any of them
    // does, after this function has returned.
    auto shared = std::make_shared<SupportServices>(std::move(services));
    registry.add("Main", SupportViewController1::kScene, [shared](QWidget* parent) -> QWidget* {
        return new SupportViewController1(*shared, parent);
    });
    registry.add(SupportTicketViewController::kStoryboard, SupportTicketViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     // This screen is created with its submit button bound to the message.
                     return new SupportTicketViewController(
                         *shared, SupportTicketViewController::Submit::BoundToMessage, parent);
                 });
    registry.add(
        FAQViewController::kStoryboard, FAQViewController::kScene,
        [shared](QWidget* parent) -> QWidget* { return new FAQViewController(*shared, parent); });
    registry.add(LiveChatViewController::kStoryboard, LiveChatViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     return new LiveChatViewController(*shared, parent);
                 });
}

void registerSupportTransformers(kit::ValueTransformerRegistry& registry) {
    // The bool is wrapped in a QVariant, and a value that is not text gives false.
    registry.add(SupportTicketViewController::kTransformer,
                 [](const std::any& value) { return QVariant(supportButtonEnabled(value)); });
}

}  // namespace qox::support

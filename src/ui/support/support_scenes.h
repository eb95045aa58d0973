#pragma once

#include "ui/kit/scene_registry.h"
#include "ui/kit/value_transformer_registry.h"
#include "ui/support/support_services.h"

namespace qox::support {

// The support tab (page 3 of the main window), the standalone ticket screen, and the FAQ page
// and live-chat scenes (made only through the registry: nothing in the app leads to them).
void registerSupportScenes(SupportServices services,
                           kit::SceneRegistry& registry = kit::SceneRegistry::shared());
// "SupportButtonEnableValueTransformer": a message text to the submit button's enabled state.
void registerSupportTransformers(
    kit::ValueTransformerRegistry& registry = kit::ValueTransformerRegistry::shared());

}  // namespace qox::support

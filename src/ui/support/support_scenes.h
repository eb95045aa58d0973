#pragma once

#include "ui/kit/scene_registry.h"
#include "ui/kit/value_transformer_registry.h"
#include "ui/support/support_services.h"

namespace qox::support {

// The support tab (page 3 of the main window) and the standalone ticket screen.
void registerSupportScenes(SupportServices services,
                           kit::SceneRegistry& registry = kit::SceneRegistry::shared());
// "SupportButtonEnableValueTransformer": a message text to the submit button's enabled state.
void registerSupportTransformers(
    kit::ValueTransformerRegistry& registry = kit::ValueTransformerRegistry::shared());

}  // namespace qox::support

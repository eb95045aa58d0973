#pragma once

#include "core/localizer.h"
#include "ui/kit/icons.h"
#include "ui/kit/value_transformer_registry.h"

#include <QDate>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qox::kit {

// A list of mixed elements; the list transformers also take the vectors the models publish
// (servers, server pointers, texts, list rows, add-ons).
using AnyList = std::vector<std::any>;

struct KitTransformerServices {
    std::shared_ptr<const core::Localizer> localizer;  // none: the shared one
    const Icons* icons = nullptr;                      // none: the shared one
    // The raw value (0-6) of a connection state held in the value; none for other values.
    // None here: the engine's EngineConnectionState.
    std::function<std::optional<int>(const std::any&)> connectionState;
    // Today, for "today" and "yesterday".
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    // Image size of the state and favourite images, in logical pixels.
    int imageSize = 64;
};

// Registers the kit's eleven transformers by their class names; run before any scene binds
// through them. Values of another kind give each transformer's fallback.
void registerKitTransformers(ValueTransformerRegistry& registry, KitTransformerServices services);

}  // namespace qox::kit

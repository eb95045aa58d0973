/*
 * Keeps conversions in a map under their names and runs them on request. There is no locking, so
 * additions and lookups must not overlap across threads.
 */
#include "ui/kit/value_transformer_registry.h"

#include "platform/log.h"

namespace qox::kit {

ValueTransformerRegistry& ValueTransformerRegistry::shared() {
    static ValueTransformerRegistry registry;
    return registry;
}

// A name added again replaces the earlier transformer. An empty function is stored too: contains()
// and find() then report the name, while transform() treats it as unknown.
void ValueTransformerRegistry::add(const std::string& name, Transformer transformer) {
    transformers_[name] = std::move(transformer);
}

bool ValueTransformerRegistry::contains(const std::string& name) const {
    return transformers_.count(name) != 0;
}

std::optional<ValueTransformerRegistry::Transformer> ValueTransformerRegistry::find(
    const std::string& name) const {
    const auto found = transformers_.find(name);
    if (found == transformers_.end()) return std::nullopt;
    // The caller gets a copy, which a later add() under the same name does not change.
    return found->second;
}

QVariant ValueTransformerRegistry::transform(const std::string& name, const std::any& value) const {
    const auto found = transformers_.find(name);
    // Calling an empty std::function would throw std::bad_function_call, hence the second test.
    if (found == transformers_.end() || !found->second) {
        platform::Log::line("ValueTransformer", "no transformer named \"" + name + "\"");
        return {};
    }
    return found->second(value);
}

}  // namespace qox::kit

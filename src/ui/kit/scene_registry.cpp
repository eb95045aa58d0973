/*
 * Keeps widget factories under a pair of storyboard and scene names and builds a widget from the
 * matching one on request. The existence check and the construction share one private lookup, so
 * an alias is honoured in both. Registration has to come before the first request for a scene,
 * since a miss is logged and answered with null.
 */
#include "ui/kit/scene_registry.h"

#include "platform/log.h"

namespace qox::kit {

SceneRegistry& SceneRegistry::shared() {
    static SceneRegistry registry;
    return registry;
}

void SceneRegistry::add(const std::string& storyboard, const std::string& scene, Factory factory) {
    factories_[{storyboard, scene}] = std::move(factory);
}

void SceneRegistry::addAlias(const std::string& storyboard, const std::string& alias,
                             const std::string& scene) {
    aliases_[{storyboard, alias}] = scene;
}

bool SceneRegistry::contains(const std::string& storyboard, const std::string& scene) const {
    return find({storyboard, scene}) != nullptr;
}

QWidget* SceneRegistry::instantiate(const std::string& storyboard, const std::string& scene,
                                    QWidget* parent) const {
    const Factory* factory = find({storyboard, scene});
    // An entry can hold an empty std::function, and calling that would throw, so it is treated
    // like a missing scene.
    QWidget* widget = factory != nullptr && *factory ? (*factory)(parent) : nullptr;
    if (widget == nullptr) {
        platform::Log::line("SceneRegistry",
                            "no scene \"" + scene + "\" in storyboard \"" + storyboard + "\"");
        return nullptr;
    }
    // The factory may have ignored its parent argument, so ownership is settled here. A widget
    // already under the right parent is left alone, because setParent() hides the widget it moves.
    if (parent != nullptr && widget->parent() != parent) widget->setParent(parent);
    return widget;
}

void SceneRegistry::clear() {
    factories_.clear();
    aliases_.clear();
}

const SceneRegistry::Factory* SceneRegistry::find(const Key& key) const {
    if (auto found = factories_.find(key); found != factories_.end()) return &found->second;
    if (auto alias = aliases_.find(key); alias != aliases_.end()) {
        // Aliases are followed one step, within the same storyboard: an alias that names another
        // alias finds nothing. A factory registered under the alias's own name was tried first and
        // wins.
        if (auto found = factories_.find({key.first, alias->second}); found != factories_.end()) {
            return &found->second;
        }
    }
    return nullptr;
}

}  // namespace qox::kit

/*
 * Finds a view's builder by class name in the shared scene registry.
 */
#include "ui/kit/nib_loadable.h"

#include "ui/kit/scene_registry.h"

namespace qox::kit {

QWidget* loadFromNib(const std::string& className, QWidget* parent) {
    return SceneRegistry::shared().instantiate(kNibStoryboard, className, parent);
}

}  // namespace qox::kit

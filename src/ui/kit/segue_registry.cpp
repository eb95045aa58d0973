#include "ui/kit/segue_registry.h"

#include "platform/log.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/window_registry.h"

#include <QPointer>
#include <QVariant>

namespace qox::kit {

namespace {

constexpr const char* kSegueProperty = "qoxSegueIdentifier";

}  // namespace

SegueRegistry& SegueRegistry::shared() {
    static SegueRegistry registry(SceneRegistry::shared());
    static const bool animated = (registerPresentationAnimators(registry), true);
    (void)animated;
    return registry;
}

void SegueRegistry::add(const std::string& identifier, Segue segue) {
    segues_[identifier] = std::move(segue);
}

void SegueRegistry::setAnimator(const std::string& identifier,
                                std::shared_ptr<SegueAnimator> animator) {
    animators_[identifier] = std::move(animator);
}

bool SegueRegistry::contains(const std::string& identifier) const {
    return segues_.count(identifier) != 0;
}

QWidget* SegueRegistry::perform(const std::string& identifier, QWidget* source,
                                const Prepare& prepare) {
    const auto found = segues_.find(identifier);
    if (found == segues_.end() || source == nullptr) {
        platform::Log::line("SegueRegistry", "cannot perform segue \"" + identifier + "\"");
        return nullptr;
    }
    const Segue& segue = found->second;
    QWidget* parent = segue.kind == SegueKind::Child   ? source
                      : segue.kind == SegueKind::Sheet ? source->window()
                                                       : nullptr;
    QWidget* destination = scenes_.instantiate(segue.storyboard, segue.scene, parent);
    if (destination == nullptr) return nullptr;
    destination->setProperty(kSegueProperty, QString::fromStdString(identifier));

    switch (segue.kind) {
        case SegueKind::Child:
            destination->setGeometry(source->rect());
            break;
        case SegueKind::Sheet:
            destination->setWindowFlags(Qt::Sheet | Qt::Dialog);
            destination->setWindowModality(Qt::WindowModal);
            break;
        case SegueKind::Window:
            destination->setAttribute(Qt::WA_DeleteOnClose);
            WindowRegistry::shared().add(destination);
            break;
    }
    if (prepare) prepare(destination);

    auto animator = animators_.find(identifier);
    if (animator != animators_.end() && animator->second) {
        animator->second->present(source, destination, [] {});
    } else {
        destination->show();
        destination->raise();
    }
    return destination;
}

void SegueRegistry::dismiss(QWidget* destination) {
    if (destination == nullptr) return;
    const std::string identifier = destination->property(kSegueProperty).toString().toStdString();
    QPointer<QWidget> guarded(destination);
    auto remove = [guarded] {
        if (guarded) guarded->deleteLater();
    };
    auto animator = animators_.find(identifier);
    if (animator != animators_.end() && animator->second) {
        animator->second->dismiss(destination, remove);
    } else {
        destination->hide();
        remove();
    }
}

}  // namespace qox::kit

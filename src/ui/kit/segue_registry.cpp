/*
 * Turns a segue identifier into a visible destination and takes it away again. perform() builds
 * the scene through the scene registry, lets the caller prepare it, then hands a sheet to its
 * window's SheetQueue and a child or window to the identifier's animator, or shows it at once. The
 * identifier travels on the destination as a dynamic property, which is how dismiss() finds the
 * same animator later without a list of open destinations.
 */
#include "ui/kit/segue_registry.h"

#include "platform/log.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/sheet_queue.h"
#include "ui/kit/window_registry.h"

#include <QDialog>
#include <QVBoxLayout>

#include <QPointer>
#include <QVariant>

namespace qox::kit {

namespace {

constexpr const char* kSegueProperty = "qoxSegueIdentifier";
constexpr const char* kSheetProperty = "qoxSegueSheet";

}  // namespace

SegueRegistry& SegueRegistry::shared() {
    static SegueRegistry registry(SceneRegistry::shared());
    // The static flag makes the animators register once, before the first caller receives the
    // registry. The registry is passed in because a call to shared() from inside this initialiser
    // would re-enter it.
    static const bool animated = (registerPresentationAnimators(registry), true);
    (void)animated;
    return registry;
}

void SegueRegistry::add(const std::string& identifier, Segue segue) {
    segues_[identifier] = std::move(segue);
}

void SegueRegistry::setAnimator(const std::string& identifier,
                                std::shared_ptr<SegueAnimator> animator) {
    // A null animator may be stored; present() and dismiss() treat it as if none were set.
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
    // The kind decides the owner: the source itself for a child, its top-level window for a sheet,
    // and nobody for a window, which has to stay top-level.
    QWidget* parent = segue.kind == SegueKind::Child   ? source
                      : segue.kind == SegueKind::Sheet ? source->window()
                                                       : nullptr;
    QWidget* destination = scenes_.instantiate(segue.storyboard, segue.scene, parent);
    if (destination == nullptr) return nullptr;
    // Set before prepare and presentation, so the destination can already be matched to its
    // animator when either of them runs.
    destination->setProperty(kSegueProperty, QString::fromStdString(identifier));

    if (segue.kind == SegueKind::Window) {
        // A window has no parent to delete it, so closing it does.
        destination->setAttribute(Qt::WA_DeleteOnClose);
        WindowRegistry::shared().add(destination);
    }
    // Runs while the destination is still unpresented, and before the sizing below, which depends
    // on whether prepare gave it a size.
    if (prepare) prepare(destination);

    if (segue.kind == SegueKind::Sheet) {
        // The sheet may still be waiting behind others when this returns, so a non-null result
        // does not mean that it is on screen.
        presentSheet(source->window(), destination);
        return destination;
    }
    if (segue.kind == SegueKind::Child) {
        // Sized once prepared: a destination its prepare gave a size keeps it (within the
        // source; its animator places it), any other covers the source.
        if (destination->testAttribute(Qt::WA_Resized)) {
            // A destination prepared at 500 x 300 in a source of 400 x 600 becomes 400 x 300.
            destination->resize(destination->size().boundedTo(source->size()));
        } else {
            destination->setGeometry(source->rect());
        }
    }

    present(identifier, source, destination);
    return destination;
}

// Repeats what perform() does for ownership and the identifier property, but leaves the
// destination's size to the caller and the animator.
void SegueRegistry::presentChild(const std::string& identifier, QWidget* source,
                                 QWidget* destination) {
    if (source == nullptr || destination == nullptr) return;
    destination->setParent(source);
    destination->setProperty(kSegueProperty, QString::fromStdString(identifier));
    present(identifier, source, destination);
}

void SegueRegistry::present(const std::string& identifier, QWidget* source, QWidget* destination) {
    auto animator = animators_.find(identifier);
    if (animator != animators_.end() && animator->second) {
        animator->second->present(source, destination, [] {});
    } else {
        destination->show();
        destination->raise();
    }
}

void SegueRegistry::presentSheet(QWidget* window, QWidget* destination) {
    // A sheet waits its turn in the window's queue behind alerts and other sheets.
    auto* sheet = qobject_cast<QDialog*>(destination);
    // The queue takes dialogs, so a plain widget is wrapped in one without margins. The layout
    // moves the destination under that dialog, and deleting the dialog then deletes the
    // destination too.
    if (sheet == nullptr) {
        sheet = new QDialog(window);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(destination);
        destination->show();
    }
    // Marks the dialog for dismiss(), which may be given the wrapped widget instead of the dialog.
    sheet->setProperty(kSheetProperty, true);
    sheet->setProperty("kitSurface", QStringLiteral("sheet"));
    SheetQueue::of(window)->enqueue(sheet, {});
}

void SegueRegistry::dismiss(QWidget* destination) {
    if (destination == nullptr) return;
    // The walk starts at the destination itself, which covers a scene that is its own dialog, and
    // climbs to the wrapper otherwise.
    for (QWidget* up = destination; up != nullptr; up = up->parentWidget()) {
        if (auto* sheet = qobject_cast<QDialog*>(up);
            sheet && sheet->property(kSheetProperty).toBool()) {
            sheet->done(QDialog::Rejected);  // the queue deletes it and opens the next
            return;
        }
    }
    const std::string identifier = destination->property(kSegueProperty).toString().toStdString();
    // An animation can outlast the destination, for instance when its source is deleted meanwhile;
    // the guarded pointer is then null and the removal does nothing. deleteLater() lets a
    // destination dismiss itself from one of its own handlers.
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

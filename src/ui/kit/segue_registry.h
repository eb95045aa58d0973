#pragma once

#include "ui/kit/scene_registry.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qox::kit {

// Moves a segue's destination in and out. Both calls must run `done` exactly once.
class SegueAnimator {
  public:
    virtual ~SegueAnimator() = default;
    virtual void present(QWidget* source, QWidget* destination, std::function<void()> done) = 0;
    virtual void dismiss(QWidget* destination, std::function<void()> done) = 0;
};

// How a segue's destination is shown: as a child laid over the source, as a window-modal sheet
// on the source's window, or as a window of its own.
enum class SegueKind { Child, Sheet, Window };

struct Segue {
    std::string storyboard;  // the destination scene
    std::string scene;
    SegueKind kind = SegueKind::Child;
};

// Segues by identifier ("segueConnectionDetail"). Without an animator a destination appears
// and goes at once. A sheet is queued on its window's SheetQueue (one at a time, in order);
// a child is sized after its prepare ran.
class SegueRegistry {
  public:
    using Prepare = std::function<void(QWidget* destination)>;

    explicit SegueRegistry(SceneRegistry& scenes) : scenes_(scenes) {}
    static SegueRegistry& shared();

    void add(const std::string& identifier, Segue segue);
    void setAnimator(const std::string& identifier, std::shared_ptr<SegueAnimator> animator);
    bool contains(const std::string& identifier) const;

    // Makes the destination, lets `prepare` set it up, then presents it. None (logged) for an
    // unknown identifier, a missing source or a destination that could not be made.
    QWidget* perform(const std::string& identifier, QWidget* source, const Prepare& prepare = {});
    // Presents a destination its source made itself (with the collaborators only the source
    // holds) as a child of `source` through the animator of `identifier`, at once without one.
    // dismiss() takes it away the same way.
    void presentChild(const std::string& identifier, QWidget* source, QWidget* destination);
    // Takes a destination of perform() away (through its segue's animator) and deletes it.
    void dismiss(QWidget* destination);

  private:
    void presentSheet(QWidget* window, QWidget* destination);
    void present(const std::string& identifier, QWidget* source, QWidget* destination);

    SceneRegistry& scenes_;
    std::map<std::string, Segue> segues_;
    std::map<std::string, std::shared_ptr<SegueAnimator>> animators_;
};

}  // namespace qox::kit

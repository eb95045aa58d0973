/*
 * Keeps Qt properties and observables in step. A change of an observable reaches its widget
 * through deliver(), which makes a direct or a queued call that ends in applyProperty(); a change
 * in the widget comes back through a signal that calls set() on the observable. The round trip
 * ends in applyProperty(), which leaves a property alone when it already holds the value. Each
 * bound object gets one BindingLink child, and its gate tells deliver() whether the object can
 * still be reached.
 */
#include "ui/kit/bind.h"

#include "platform/log.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QThread>

namespace qox::kit {

namespace detail {

void deliver(const std::shared_ptr<BindingGate>& gate, std::function<void()> apply) {
    std::unique_lock lock(gate->mutex);
    QObject* receiver = gate->receiver;
    if (receiver == nullptr) return;
    if (QThread::currentThread() == receiver->thread()) {
        // The receiver dies only on this thread, so it outlives this call; the lock is let go
        // because applying may set the observable again (two-way bindings).
        lock.unlock();
        apply();
        return;
    }
    // Posted while the gate is held: the receiver cannot be destroyed in between, and Qt
    // drops the call if it is destroyed before the call runs.
    QMetaObject::invokeMethod(
        receiver,
        [gate, apply = std::move(apply)] {
            // Checked again because the gate may have closed while the call sat in the queue. The
            // lock covers only the check: apply() may set the observable, which can lead back into
            // deliver() and lock this non-recursive mutex again on the same thread.
            bool open = false;
            {
                std::lock_guard inner(gate->mutex);
                open = gate->receiver != nullptr;
            }
            if (open) apply();
        },
        Qt::QueuedConnection);
}

BindingLink::BindingLink(QObject* target)
    : QObject(target), gate_(std::make_shared<BindingGate>()) {
    setObjectName(QStringLiteral("qoxBindingLink"));
    // The receiver is the link, not the target. As a child it lives on the target's thread, so its
    // thread() is the right one for deliver().
    gate_->receiver = this;
}

BindingLink::~BindingLink() {
    {
        // The gate closes before the subscriptions are released, so an observer running on another
        // thread finds a null receiver. Waiting for the mutex also lets a post in progress finish
        // first.
        std::lock_guard lock(gate_->mutex);
        gate_->receiver = nullptr;
    }
    kept_.clear();
}

BindingLink* BindingLink::of(QObject* target) {
    for (QObject* child : target->children()) {
        // BindingLink has no Q_OBJECT macro, so qobject_cast cannot pick it out; dynamic_cast can.
        if (auto* link = dynamic_cast<BindingLink*>(child)) return link;
    }
    return new BindingLink(target);
}

PropertyWatcher::PropertyWatcher(QObject* target, std::function<void()> changed)
    : QObject(target), changed_(std::move(changed)) {}

void PropertyWatcher::propertyChanged() {
    if (changed_) changed_();
}

bool watchProperty(QObject* target, const char* property, std::function<void()> changed) {
    const QMetaObject* meta = target->metaObject();
    const QMetaProperty found = meta->property(meta->indexOfProperty(property));
    // An unknown name ends here too: indexOfProperty() gives -1, and the invalid property it
    // yields has no notify signal.
    if (!found.hasNotifySignal()) {
        platform::Log::line("Binding", std::string("property \"") + property + "\" of " +
                                           meta->className() + " has no notify signal");
        return false;
    }
    auto* watcher = new PropertyWatcher(target, std::move(changed));
    // The signal is known only at run time, so the connection is made from QMetaMethods. The slot
    // takes no arguments, which lets it match a notify signal with any parameters.
    const int slot = watcher->metaObject()->indexOfSlot("propertyChanged()");
    const auto connection = QObject::connect(target, found.notifySignal(), watcher,
                                             watcher->metaObject()->method(slot));
    return static_cast<bool>(connection);
}

QVariant readProperty(const QObject* target, const char* property) {
    return target->property(property);
}

bool hasProperty(const QObject* target, const char* property) {
    // Only properties declared in the meta-object count; a dynamic one added with setProperty() is
    // not found.
    if (target->metaObject()->indexOfProperty(property) >= 0) return true;
    platform::Log::line("Binding", std::string("no property \"") + property + "\" on " +
                                       target->metaObject()->className());
    return false;
}

void applyProperty(QObject* target, const char* property, const QVariant& value) {
    const QMetaProperty meta =
        target->metaObject()->property(target->metaObject()->indexOfProperty(property));
    // An invalid value becomes a default-constructed one of the property's own type, such as an
    // empty QString for "text".
    const QVariant next = value.isValid() ? value : QVariant(meta.metaType());
    // An unchanged value is not set again: a field would move its caret while the user types.
    if (meta.read(target) == next) return;
    target->setProperty(property, next);
}

}  // namespace detail

bool bindChecked(platform::Observable<bool>& observable, QAbstractButton* button) {
    if (button == nullptr) return false;
    // Must come before the binding: a button that is not checkable ignores setChecked(true), and
    // the first value would be lost.
    button->setCheckable(true);
    if (!kit::bind<bool>(observable, button, "checked")) return false;
    // Connected after the first value is applied, so that value is not sent back. Later changes
    // from the observable do fire toggled and set the same value again, which applyProperty() then
    // skips.
    QObject::connect(button, &QAbstractButton::toggled, button,
                     [&observable](bool checked) { observable.set(checked); });
    return true;
}

bool bindText(platform::Observable<std::string>& observable, QLineEdit* field) {
    if (field == nullptr) return false;
    if (!kit::bind<std::string>(observable, field, "text")) return false;
    // textEdited fires for the user's edits but not for setText(), so a value coming from the
    // observable is not sent back.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&observable](const QString& text) { observable.set(text.toStdString()); });
    return true;
}

}  // namespace qox::kit

#include "moc_bind.cpp"

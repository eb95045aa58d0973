#pragma once

#include "platform/observable.h"
#include "ui/kit/value_transformer_registry.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace qox::kit {

namespace detail {

// The bound object's side of a binding, shared with the observer. The observer may run on any
// thread; it reaches the object only through this gate, which closes before the object dies.
struct BindingGate {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

// Runs `apply` on the receiver's thread: at once when already there, else queued with the
// receiver as context. Nothing runs once the gate is closed.
void deliver(const std::shared_ptr<BindingGate>& gate, std::function<void()> apply);

// A child of the bound object that owns the subscriptions and closes the gate when the object
// goes away.
class BindingLink : public QObject {
  public:
    explicit BindingLink(QObject* target);
    ~BindingLink() override;

    // The link for `target`, made at the first binding.
    static BindingLink* of(QObject* target);

    const std::shared_ptr<BindingGate>& gate() const { return gate_; }
    void keep(std::shared_ptr<void> subscription) { kept_.push_back(std::move(subscription)); }

  private:
    std::shared_ptr<BindingGate> gate_;
    std::vector<std::shared_ptr<void>> kept_;
};

// Calls back when a property's notify signal fires; a child of the watched object.
class PropertyWatcher : public QObject {
    Q_OBJECT

  public:
    PropertyWatcher(QObject* target, std::function<void()> changed);

  public slots:
    void propertyChanged();

  private:
    std::function<void()> changed_;
};

// Watches `property` through its notify signal; false (logged) when it has none.
bool watchProperty(QObject* target, const char* property, std::function<void()> changed);
QVariant readProperty(const QObject* target, const char* property);

// Sets the property; an invalid value (no result) sets the property's empty value.
void applyProperty(QObject* target, const char* property, const QVariant& value);
bool hasProperty(const QObject* target, const char* property);

template <typename T>
QVariant defaultVariant(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return QString::fromStdString(value);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QVariant::fromValue(value);
    } else {
        static_assert(!sizeof(T*), "bind a value of this type through a transformer");
    }
}

}  // namespace detail

// Binds a property of `target` to the observable: the value is applied at once and at each
// change. A change on another thread is queued to the target's thread; the binding ends with
// the target. Call it as kit::bind: unqualified, std::bind may win for std types.
// False (logged) when the target has no such property.
template <typename T>
bool bind(platform::Observable<T>& observable, QObject* target, const char* property,
          std::function<QVariant(const T&)> transform) {
    if (target == nullptr || !detail::hasProperty(target, property) || !transform) return false;
    detail::applyProperty(target, property, transform(observable.get()));
    auto* link = detail::BindingLink::of(target);
    auto subscription = std::make_shared<typename platform::Observable<T>::Subscription>(
        observable.observe([gate = link->gate(), target, property, transform](const T& value) {
            detail::deliver(gate, [target, property, transform, value] {
                detail::applyProperty(target, property, transform(value));
            });
        }));
    link->keep(std::move(subscription));
    return true;
}

// Through the transformer registered under `transformerName` (unknown: logged, no binding).
template <typename T>
bool bind(platform::Observable<T>& observable, QObject* target, const char* property,
          const std::string& transformerName,
          const ValueTransformerRegistry& registry = ValueTransformerRegistry::shared()) {
    auto transformer = registry.find(transformerName);
    if (!transformer) {
        registry.transform(transformerName, {});  // logs the unknown name
        return false;
    }
    return kit::bind<T>(observable, target, property, [transformer = *transformer](const T& value) {
        return transformer(value);
    });
}

// Texts, numbers and Booleans as they are.
template <typename T>
bool bind(platform::Observable<T>& observable, QObject* target, const char* property) {
    return kit::bind<T>(observable, target, property,
                        [](const T& value) { return detail::defaultVariant(value); });
}

// Two-way over any property with a notify signal: the property follows the observable and the
// widget's own changes set it. A value the widget sets back unchanged does not echo.
// The observable must outlive the widget (the model owns it).
template <typename T>
bool bindTwoWay(platform::Observable<T>& observable, QObject* target, const char* property) {
    if (!kit::bind<T>(observable, target, property)) return false;
    return detail::watchProperty(target, property, [&observable, target, property] {
        const QVariant value = detail::readProperty(target, property);
        if constexpr (std::is_same_v<T, std::string>) {
            observable.set(value.toString().toStdString());
        } else {
            if (!value.canConvert<T>()) return;
            const T next = value.value<T>();
            if (!(observable.get() == next)) observable.set(next);
        }
    });
}

// The two-way forms need the observable to outlive the widget (the model owns it).
// Two-way: the switch follows the observable and the user's toggles set it.
bool bindChecked(platform::Observable<bool>& observable, QAbstractButton* button);
// Two-way: the field follows the observable and the user's edits set it.
bool bindText(platform::Observable<std::string>& observable, QLineEdit* field);

}  // namespace qox::kit

/*
 * Gives assistive technology a view of the kit's tab-like controls and its toast. Qt calls
 * kitFactory() with an object when it needs an interface for it, and a null answer leaves the
 * object to the other factories and Qt's own. Segments, tab views and tab buttons share one page
 * tab class, which asks the control through callbacks each time, so its answers follow the
 * control's current state. Changes are announced separately through notifySelectionChanged().
 */
#include "ui/kit/kit_accessibility.h"

#include "ui/kit/custom_segmented_control.h"
#include "ui/kit/custom_tab_view.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/toast_view.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace qox::kit {

namespace {

// A page tab over any widget; `selected` and `press` come from the control it stands for.
class PageTabAccessible : public QAccessibleWidget {
  public:
    // The three callbacks are called without a test, so each must be set. They hold plain pointers
    // to the widget or its parent control.
    PageTabAccessible(QWidget* widget, std::function<bool()> selected, std::function<void()> press,
                      std::function<QString()> name)
        : QAccessibleWidget(widget, QAccessible::PageTab),
          selected_(std::move(selected)),
          press_(std::move(press)),
          name_(std::move(name)) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = selected_();
        return state;
    }
    QString text(QAccessible::Text t) const override {
        // A name set on the widget itself wins; the control's title is used just when there is
        // none.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return name_();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        // Press is added in front of the actions the base class already offers, and doAction()
        // hands those back to it.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            press_();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

  private:
    std::function<bool()> selected_;
    std::function<void()> press_;
    std::function<QString()> name_;
};

QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    if (dynamic_cast<CustomSegmentedControl*>(widget) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        auto* control = dynamic_cast<CustomSegmentedControl*>(label->parentWidget());
        const QVariant index = label->property("qoxSegmentIndex");
        // A label counts as a segment just when its direct parent is a segmented control and it
        // carries an index. Other labels keep their usual interface.
        if (control == nullptr || !index.isValid()) return nullptr;
        const auto i = index.toLongLong();
        // The index is read once, here; a later change of the label's property does not reach this
        // interface.
        return new PageTabAccessible(
            label, [control, i] { return control->selectedSegmentIndex() == i; },
            [control, i] { control->handleSegmentClick(i); }, [label] { return label->text(); });
    }
    if (auto* tab = dynamic_cast<CustomTabView*>(widget)) {
        return new PageTabAccessible(
            tab, [tab] { return tab->isSelected(); }, [tab] { tab->activate(); },
            [tab] { return tab->title(); });
    }
    if (dynamic_cast<ToastView*>(widget) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    }
    if (auto* button = dynamic_cast<TabButton*>(widget)) {
        return new PageTabAccessible(
            button, [button] { return button->selected(); }, [button] { button->click(); },
            [button] { return button->text(); });
    }
    return nullptr;
}

}  // namespace

void ensureKitAccessibility() {
    static const bool installed = [] {
        // Run from a static's initialiser, so repeated calls do not install the factory twice.
        QAccessible::installFactory(kitFactory);
        return true;
    }();
    (void)installed;
}

void notifySelectionChanged(QWidget* widget) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    // The flag says which state changed, not its new value: it is set for a deselection too, and
    // the client then reads state() for the result.
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace qox::kit

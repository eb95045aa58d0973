/*
 * An event filter, owned by the field it watches, turns a plain Down press into a move of focus
 * and current row into the list. Its checks come before the first change, so a press it cannot use
 * goes on to the field.
 */
#include "ui/kit/down_into_list.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPointer>

namespace qox::kit {

namespace {

class DownIntoList : public QObject {
  public:
    DownIntoList(QWidget* field, QAbstractItemView* list) : QObject(field), list_(list) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrows on the number pad carry KeypadModifier, so that bit is masked out; Shift+Down
        // still has a modifier left and stays with the field.
        if (key->key() != Qt::Key_Down ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!list_ || !list_->isVisible() || !list_->isEnabled() || !list_->model()) return false;
        const QModelIndex first = firstChoosable(*list_);
        if (!first.isValid()) return false;
        list_->setFocus(Qt::TabFocusReason);
        // A view may pick a current row itself on gaining focus, so the wanted row is set
        // afterwards.
        list_->setCurrentIndex(first);
        list_->scrollTo(first);
        return true;
    }

  private:
    static QModelIndex firstChoosable(const QAbstractItemView& list) {
        const QAbstractItemModel& model = *list.model();
        const QModelIndex root = list.rootIndex();
        // If row 0 is disabled and row 1 is choosable, row 1 is returned; an empty model gives an
        // invalid index.
        for (int row = 0; row < model.rowCount(root); ++row) {
            const QModelIndex index = model.index(row, 0, root);
            if (index.flags().testFlag(Qt::ItemIsSelectable) &&
                index.flags().testFlag(Qt::ItemIsEnabled))
                return index;
        }
        return {};
    }

    QPointer<QAbstractItemView> list_;
};

}  // namespace

void enterListOnDown(QWidget* field, QAbstractItemView* list) {
    field->installEventFilter(new DownIntoList(field, list));
}

}  // namespace qox::kit

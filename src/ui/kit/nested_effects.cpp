#include "ui/kit/nested_effects.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace qox::kit {

namespace {

// Draws nothing of its own and stays disabled, so its widget paints as before; Qt takes any
// widget carrying an effect as not filling its area.
class NotFilling : public QGraphicsEffect {
  public:
    explicit NotFilling(QObject* parent) : QGraphicsEffect(parent) { setEnabled(false); }

  protected:
    void draw(QPainter* painter) override { drawSource(painter); }
};

}  // namespace

bool insideEffect(const QWidget* widget) {
    for (const QWidget* above = widget; above != nullptr && !above->isWindow();) {
        above = above->parentWidget();
        if (above != nullptr && above->graphicsEffect() != nullptr) return true;
    }
    return false;
}

void endInnerFades(QWidget* widget) {
    if (widget == nullptr) return;
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        // Its animation stops with the effect it drives.
        if (qobject_cast<QGraphicsOpacityEffect*>(inner->graphicsEffect()) != nullptr) {
            inner->setGraphicsEffect(nullptr);
        }
    }
}

bool fillsItsArea(const QWidget& widget) {
    if (widget.graphicsEffect() != nullptr) return false;
    if (widget.testAttribute(Qt::WA_OpaquePaintEvent)) return true;
    return widget.autoFillBackground() &&
           widget.palette().brush(widget.backgroundRole()).isOpaque();
}

void startWholeFade(QWidget& widget, QGraphicsEffect* fade) {
    endInnerFades(&widget);
    for (QWidget* inner : widget.findChildren<QWidget*>()) {
        if (fillsItsArea(*inner)) inner->setGraphicsEffect(new NotFilling(inner));
    }
    widget.setGraphicsEffect(fade);
}

void endWholeFade(QWidget& widget) {
    widget.setGraphicsEffect(nullptr);
    for (QWidget* inner : widget.findChildren<QWidget*>()) {
        if (dynamic_cast<NotFilling*>(inner->graphicsEffect()) != nullptr) {
            inner->setGraphicsEffect(nullptr);
        }
    }
}

}  // namespace qox::kit

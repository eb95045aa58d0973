/*
 * Ties a countdown model to the widget that shows it. Showing the widget starts the count, each
 * change of the model's text lands in the label, and two hooks let the model see and close the
 * window around the widget. Destroying the widget stops the count and unhooks the text callback.
 */
#include "ui/dashboard/auto_dial_view.h"

#include "ui/kit/alert_spec.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

namespace qox::dashboard {

AutoDialView::AutoDialView(std::shared_ptr<AutoDialModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), message_(new QLabel(this)) {
    setObjectName(QStringLiteral("AutoDialView"));
    message_->setObjectName(QStringLiteral("message"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(message_);
    QPointer<AutoDialView> self(this);
    // The model is shared and can outlive this widget, so its callbacks hold a QPointer, which
    // turns null when the widget is destroyed.
    model_->onChange = [self] {
        if (self) self->message_->setText(QString::fromStdString(self->model_->message()));
    };
    // The alert this view sits in, and nothing else, is what the countdown may close.
    model_->setAlertHooks({[self] { return self && self->window()->isVisible(); },
                           [self] {
                               if (!self) return;
                               if (auto* dialog = qobject_cast<QDialog*>(self->window())) {
                                   dialog->done(kit::AlertSpec::kAborted);
                               }
                           }});
}

AutoDialView::~AutoDialView() {
    model_->stop();
    model_->onChange = nullptr;
}

void AutoDialView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->start();
}

}  // namespace qox::dashboard

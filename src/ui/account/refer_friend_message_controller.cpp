/*
 * Draws the banner as one clickable label and passes what happens to it on to the model. The
 * constructor builds the text once, ties the widget's visibility to the model's hide flag and
 * routes two notifications into the model, which may change that flag in turn. Showing the widget
 * reports a view, and a left press followed by a release inside it reports a click. The model must
 * not be null, since it is used without a check.
 */
#include "ui/account/refer_friend_message_controller.h"

#include "engine/engine_records.h"
#include "ui/account/shown_binding.h"
#include "ui/kit/gui_hop.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace qox::ui::account {

ReferAFriendMessageController::ReferAFriendMessageController(
    std::shared_ptr<ReferFriendBannerModel> model, platform::NotificationCenter& center,
    QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(kScene);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    label_ = new QLabel(this);
    label_->setObjectName("message");
    label_->setTextFormat(Qt::RichText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // The name has the form #rrggbb, here #2f80ed, which the style attribute below accepts.
    const QString link = QColor::fromRgbF(0.184f, 0.501f, 0.929f, 1.0f).name();
    // The label renders rich text, so both texts are escaped; otherwise a "<" or "&" in a
    // translation would be read as markup.
    label_->setText(QString::fromStdString(model_->message()).toHtmlEscaped() +
                    QString(" <span style=\"color:%1\">%2</span>")
                        .arg(link, QString::fromStdString(model_->buttonText()).toHtmlEscaped()));
    // The whole banner is the button: its text must not take the click.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label_);
    ShownBinding::bind(model_->hide, this, true);

    // The handlers capture the shared pointer and not the widget, so the model lives as long as
    // either handler is kept.
    auto owned = model_;
    kit::GuiHop::observe(this, center, ReferFriendBannerModel::kConnectionDetailOpen,
                         [owned](const platform::Notification& note) {
                             owned->connectionDetailToggle(note.object);
                         });
    kit::GuiHop::observe(
        this, center, engine::notification::kVPNStateNotification,
        [owned](const platform::Notification& note) { owned->engineStateChanged(note.object); });
}

void ReferAFriendMessageController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->viewWillAppear();
}

// Taking the press makes the banner the release's receiver; an ignored press leaves the release
// with nobody on a real display.
void ReferAFriendMessageController::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ReferAFriendMessageController::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Having taken the press, the widget also gets a release that happens outside it; the
    // rectangle test lets the user cancel by dragging off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        model_->messageClicked();
    }
}

}  // namespace qox::ui::account

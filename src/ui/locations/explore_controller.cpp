/*
 * Shows the time of the last measurement with a button that asks for a new one. The widget
 * measures nothing itself: a click marks it busy and posts a request, and a later notification
 * about the measuring time ends the busy state and reads the text from the model again. Whether
 * the area is visible follows a second notification and is also re-read on every show event.
 */
#include "ui/locations/explore_controller.h"

#include "catalogue/countries_model.h"
#include "ui/kit/gui_hop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qox::locations {

ExploreController::ExploreController(std::shared_ptr<ExploreModel> model,
                                     platform::NotificationCenter& center, LocationTexts texts,
                                     QWidget* parent)
    : QWidget(parent), model_(std::move(model)), center_(center), texts_(std::move(texts)) {
    setObjectName(QStringLiteral("ExploreController"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 8);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("lastPing"));
    row->addWidget(label_, 1);
    busy_ = new QLabel(texts_("explore.refreshing"), this);
    busy_->hide();
    row->addWidget(busy_);
    refresh_ = new QPushButton(texts_("explore.refresh"), this);
    refresh_->setObjectName(QStringLiteral("refreshPing"));
    refresh_->setCursor(Qt::PointingHandCursor);
    row->addWidget(refresh_);
    connect(refresh_, &QPushButton::clicked, this, [this] { refreshPingClicked(); });

    kit::GuiHop::observe(this, center_,
                         catalogue::LocationListModel::kEnablePingChangedNotification,
                         [this](const platform::Notification& note) {
                             // The pointer form of any_cast gives null instead of throwing when
                             // the payload is not a bool, so such a notification leaves the
                             // visibility unchanged.
                             if (const auto* on = std::any_cast<bool>(&note.object))
                                 setShowRefreshPingView(*on);
                         });
    kit::GuiHop::observe(this, center_, catalogue::CountriesModel::kPingedAtChangedNotification,
                         [this](const platform::Notification&) {
                             setRefreshing(false);
                             setLastPing(model_->lastPingText());
                         });
    // Keeps the parts hidden until showEvent asks the model whether pinging is enabled.
    setShowRefreshPingView(false);
}

void ExploreController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read again on each showing, so the area is correct even if the setting or the account's
    // measuring time changed while the page was hidden.
    setShowRefreshPingView(model_->enablePing());
    setLastPing(model_->lastPingText());
}

void ExploreController::refreshPingClicked() {
    // Comes before the post: if the answer arrived while post was still running, setting busy
    // afterwards would undo it and leave the label on.
    setRefreshing(true);
    center_.post(catalogue::CountriesModel::kRefreshPingValuesNotification);
}

void ExploreController::setShowRefreshPingView(bool shown) {
    showRefreshPingView_ = shown;
    for (QWidget* part : {static_cast<QWidget*>(label_), static_cast<QWidget*>(refresh_)})
        part->setVisible(shown);
    // The busy label needs both flags. Hiding the area during a refresh hides the label too, and
    // showing it again brings the label back, because refreshing_ was not touched.
    busy_->setVisible(shown && refreshing_);
}

void ExploreController::setLastPing(const std::string& text) {
    lastPing_ = QString::fromStdString(text);
    // The translated text carries "%@" where the time belongs. A translation without that mark is
    // shown as it stands, with no time.
    label_->setText(texts_("explore.last.ping").replace(QStringLiteral("%@"), lastPing_));
}

void ExploreController::setRefreshing(bool refreshing) {
    refreshing_ = refreshing;
    busy_->setVisible(showRefreshPingView_ && refreshing);
}

}  // namespace qox::locations

/*
 * Shows the model's current notice as a coloured bar and passes clicks back to the model. Posted
 * notifications and button clicks take the same path: the handler changes the model, then calls
 * refresh, which redraws everything from the model's record. The view does not observe the model
 * itself, so a refresh has to follow each change.
 */
#include "ui/dashboard/notification_bar_view.h"

#include "ui/kit/gui_hop.h"
#include "ui/kit/outside_text.h"

#include <QHBoxLayout>

namespace qox::dashboard {

namespace {

// A missing and an empty title both give an empty string, which refresh takes as the sign to hide
// the button.
QString title(const std::optional<std::string>& text) {
    return text && !text->empty() ? QString::fromStdString(kit::bounded(*text)) : QString();
}

// A text of the record inside the bar's sentence: bounded, and isolated so a direction mark
// in the title cannot reorder the message after it.
QString outside(const std::string& text) {
    // The order matters. Bounding comes first so that the cut cannot remove the isolating marks,
    // and escaping comes last so that a "<b>" in the text is displayed as characters and not read
    // as markup.
    return QString::fromStdString(kit::isolated(kit::bounded(text))).toHtmlEscaped();
}

}  // namespace

NotificationBarView::NotificationBarView(DashboardServices services, QWidget* parent)
    : QFrame(parent),
      message_(new QLabel(this)),
      primary_(new QPushButton(this)),
      secondary_(new QPushButton(this)),
      close_(new QPushButton(QStringLiteral("✕"), this)) {
    setObjectName(QStringLiteral("notificationBar"));
    message_->setObjectName(QStringLiteral("notificationMessage"));
    primary_->setObjectName(QStringLiteral("notificationPrimary"));
    secondary_->setObjectName(QStringLiteral("notificationSecondary"));
    close_->setObjectName(QStringLiteral("notificationClose"));
    // A small cross at the end of the bar, not a full-size button.
    close_->setFlat(true);
    close_->setFixedSize(24, 24);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setAccessibleName(QStringLiteral("notificationClose"));
    // The title's span needs rich text, which is also why the record's texts have to be escaped.
    message_->setTextFormat(Qt::RichText);
    message_->setWordWrap(true);
    // Without this the frame would not paint the window colour that refresh puts into the palette.
    setAutoFillBackground(true);
    // The margins of 2 above and below leave 32 pixels, enough for the close button's 24.
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 2, 8, 2);
    row->addWidget(message_, 1);
    row->addWidget(primary_);
    row->addWidget(secondary_);
    row->addWidget(close_);
    connect(primary_, &QPushButton::clicked, this, [this] {
        model_.buttonClicked(NotificationBarAction::primary);
        refresh();
    });
    connect(secondary_, &QPushButton::clicked, this, [this] {
        model_.buttonClicked(NotificationBarAction::secondary);
        refresh();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        model_.buttonClicked(NotificationBarAction::close);
        refresh();
    });
    // The posted object goes to the model unchecked. If it is not a record the model ignores it,
    // and refresh simply draws the present state again.
    kit::GuiHop::observe(this, services.center(), kShowNotification,
                         [this](const platform::Notification& note) {
                             model_.showNotification(note.object);
                             refresh();
                         });
    kit::GuiHop::observe(this, services.center(), kHideNotification,
                         [this](const platform::Notification&) {
                             model_.hideNotification();
                             refresh();
                         });
    // The model starts without a record, so this first call hides the bar until something is
    // posted.
    refresh();
}

QString NotificationBarView::richText(const NotificationBarController::Notification& notification) {
    const QString gap = notification.isFromExpire ? QString() : QStringLiteral(" ");
    // One call with three arguments replaces the markers in a single pass. With chained calls, a
    // "%2" inside the title would be taken for a marker and filled with the next argument.
    return QStringLiteral(
               "<span style=\"font-weight:bold; font-size:11pt; color:#432260\">%1</span>%2%3")
        .arg(outside(notification.title), gap, outside(notification.message));
}

void NotificationBarView::refresh() {
    const auto& shown = model_.notification();
    setVisible(shown.has_value());
    if (!shown) {
        message_->clear();
        return;
    }
    message_->setText(richText(*shown));
    primary_->setText(title(shown->primaryButtonTitle));
    primary_->setVisible(!primary_->text().isEmpty());
    secondary_->setText(title(shown->secondaryButtonTitle));
    secondary_->setVisible(!secondary_->text().isEmpty());
    close_->setVisible(shown->closeable);
    const auto rgb = NotificationBarController::rgb(shown->color);
    // Starting from the present palette leaves the colour roles that are not set here unchanged.
    QPalette colors = palette();
    colors.setColor(QPalette::Window,
                    QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                                     static_cast<float>(rgb.blue)));
    colors.setColor(QPalette::WindowText, QColor(0x43, 0x22, 0x60));
    setPalette(colors);
}

}  // namespace qox::dashboard

/*
 * Builds a window-modal sheet and offers the ways to raise it. The constructor creates the labels
 * and buttons, then configure() overlays the configured texts and sets the least height.
 * showProtocolAlert picks the window and opens the sheet without blocking, so a press comes back
 * later through tapped(). ProtocolNoticeSheet feeds the same path from the main queue.
 */
#include "ui/settings/protocols_alert_view_controller.h"

#include "platform/log.h"
#include "platform/main_queue.h"
#include "ui/kit/alert_spec.h"
#include "ui/kit/window_registry.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace qox::settings {

namespace {

// The height of `text` wrapped into `width` with the widget's font, rounded up.
int textHeight(const QWidget& widget, const QString& text, int width) {
    // An empty text takes no height, so a sheet without a title pays nothing for that line.
    if (text.isEmpty()) return 0;
    const QRect bounds = QFontMetrics(widget.font())
                             .boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text);
    return bounds.height();
}

}  // namespace

ProtocolsAlertViewController::ProtocolsAlertViewController(
    std::optional<ProtocolAlertConfig> config, QWidget* parent)
    : QDialog(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("protocolsAlert"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    title_ = new QLabel(tr("Title"), this);
    title_->setObjectName(QStringLiteral("alertTitle"));
    QFont bold = title_->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    title_->setFont(bold);
    title_->setWordWrap(true);
    message_ = new QLabel(tr("Message"), this);
    message_->setObjectName(QStringLiteral("alertMessage"));
    message_->setWordWrap(true);
    QFont body = message_->font();
    body.setPixelSize(13);
    message_->setFont(body);
    primary_ = new QPushButton(tr("OK"), this);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    primary_->setDefault(true);
    secondary_ = new QPushButton(this);
    secondary_->setObjectName(QStringLiteral("secondaryButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(secondary_);
    buttons->addWidget(primary_);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(primary_, &QPushButton::clicked, this, [this] { tapped(true); });
    connect(secondary_, &QPushButton::clicked, this, [this] { tapped(false); });
    setFixedWidth(kWidth);
    configure();
}

void ProtocolsAlertViewController::configure() {
    // Without a configuration the sheet keeps its own texts and both buttons only close it.
    if (!config_) return;
    title_->setVisible(config_->alertTitle.has_value());
    title_->setText(QString::fromStdString(config_->alertTitle.value_or("")));
    message_->setText(QString::fromStdString(config_->alertMessage));
    primary_->setText(QString::fromStdString(config_->primaryButtonCTA));
    secondary_->setText(QString::fromStdString(config_->secondaryButtonCTA.value_or("")));
    secondary_->setVisible(config_->secondaryButtonCTA.has_value());
    // The measured texts and the layout's own hint can differ either way; the larger one wins, so
    // neither is cut short.
    setMinimumHeight(std::max(preferredContentHeight(), sizeHint().height()));
}

// Reads the widgets' current texts and fonts, so configure() calls it after setting them. With a
// title of 18 pixels, a message of 32 and a button text of 16 the result is 18 + 32 + 16 + 70 =
// 136; without the title it is 0 + 32 + 16 + 50 = 98.
int ProtocolsAlertViewController::preferredContentHeight() const {
    const int allowance = config_ ? config_->verticalAllowance() : 50;
    // The 40 is the layout's left and right margins of 20 each, which leaves 320 for text; it has
    // to follow the margins set in the constructor.
    const int textWidth = kWidth - 40;
    return textHeight(*title_, title_->text(), textWidth) +
           textHeight(*message_, message_->text(), textWidth) +
           textHeight(*primary_, primary_->text(), textWidth) + allowance;
}

void ProtocolsAlertViewController::tapped(bool primary) {
    std::function<void()> action;
    // Copied out before done(), so running the action needs no member of the sheet once it has
    // closed. Without a configuration the action stays empty and the press only closes.
    if (config_) action = primary ? config_->primaryButtonAction : config_->secondaryButtonAction;
    done(primary ? kit::AlertSpec::kFirstButton : kit::AlertSpec::kSecondButton);
    if (action) action();
}

ProtocolsAlertViewController* showProtocolAlert(ProtocolAlertConfig config, QWidget* from) {
    QWidget* window = from ? from->window() : kit::WindowRegistry::shared().firstWindow();
    if (!window) {
        platform::Log::line("ProtocolsAlert", "no window to show the sheet on");
        return nullptr;
    }
    auto* sheet = new ProtocolsAlertViewController(std::move(config), window);
    // From here on the returned pointer lasts only until the sheet closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

ProtocolAlertConfig wireGuardNoticeConfig(const core::Localizer& localizer,
                                          core::PreservedPreferences::VPNProtocol selected) {
    ProtocolAlertConfig config;
    config.alertTitle = localizer.string("wiregurad.beta.information.title");
    config.alertMessage =
        kit::fillPlaceholders(localizer.string("wiregurad.beta.information.details"),
                              {core::PreservedPreferences::title(selected)});
    // With no secondary text configure() hides that button, and with no action set this one only
    // closes the sheet.
    config.primaryButtonCTA = localizer.string("ok");
    return config;
}

void ProtocolNoticeSheet::showProtocolNotice(const std::string& title, const std::string& message,
                                             const std::string& buttonTitle) {
    ProtocolAlertConfig config;
    config.alertTitle = title;
    config.alertMessage = message;
    config.primaryButtonCTA = buttonTitle;
    // The lambda owns a copy of the texts, so it may run after this call has returned.
    platform::MainQueue::asyncOrNow([config] { showProtocolAlert(config); });
}

}  // namespace qox::settings

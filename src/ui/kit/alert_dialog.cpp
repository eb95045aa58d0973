#include "ui/kit/alert_dialog.h"

#include "platform/log.h"
#include "ui/kit/icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace qox::kit {

namespace {

// The app's own images: the platform style's icons clash with the dark theme.
const char* iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::Warning:
            return "AlertWarning";
        case AlertStyle::Informational:
            return "AlertInformational";
        case AlertStyle::Critical:
            return "AlertCritical";
    }
    return "AlertWarning";
}

QWidget* accessoryView(const std::any& accessory, QWidget* parent) {
    if (!accessory.has_value()) return nullptr;
    if (const auto* factory = std::any_cast<AccessoryFactory>(&accessory)) {
        return *factory ? (*factory)(parent) : nullptr;
    }
    if (const auto* widget = std::any_cast<QWidget*>(&accessory)) {
        if (*widget != nullptr) (*widget)->setParent(parent);
        return *widget;
    }
    platform::Log::line("AlertDialog", "the accessory is not a view; it is left out");
    return nullptr;
}

}  // namespace

AlertDialog::AlertDialog(const AlertSpec& spec, const core::Localizer& localizer, QWidget* parent)
    : QDialog(parent), spec_(spec) {
    setObjectName(QStringLiteral("alertDialog"));
    const QString title = QString::fromStdString(spec.message.resolve(localizer));
    setWindowTitle(title);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("alertIcon"));
    icon->setFixedSize(48, 48);
    icon->setPixmap(
        Icons::shared().pixmap(iconFor(spec.style), QSize(48, 48), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);

    auto* message = new QLabel(title, this);
    message->setObjectName(QStringLiteral("alertMessage"));
    message->setTextFormat(Qt::PlainText);  // "%@" arguments must not become markup
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    bold.setPixelSize(14);
    message->setFont(bold);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(message);
    const std::string informative = spec.informative.resolve(localizer);
    if (!informative.empty()) {
        auto* info = new QLabel(QString::fromStdString(informative), this);
        info->setObjectName(QStringLiteral("alertInformative"));
        info->setTextFormat(Qt::PlainText);
        info->setWordWrap(true);
        QFont font = info->font();
        font.setPixelSize(12);
        info->setFont(font);
        texts->addWidget(info);
    }
    if (QWidget* accessory = accessoryView(spec.accessory, this)) {
        accessory->setObjectName(accessory->objectName().isEmpty()
                                     ? QStringLiteral("alertAccessory")
                                     : accessory->objectName());
        texts->addWidget(accessory);
    }

    auto* row = new QHBoxLayout;
    row->addStretch();
    const auto keys = spec.shownButtons();
    buttons_.resize(keys.size());
    // Added right to left, so the first button ends up rightmost.
    for (int index = static_cast<int>(keys.size()) - 1; index >= 0; --index) {
        auto* button = new QPushButton(QString::fromStdString(localizer.string(keys[index])), this);
        button->setObjectName(QStringLiteral("alertButton%1").arg(index));
        button->setAutoDefault(false);
        const int response = AlertSpec::kFirstButton + index;
        connect(button, &QPushButton::clicked, this, [this, response] { done(response); });
        row->addWidget(button);
        buttons_[static_cast<std::size_t>(index)] = button;
    }
    buttons_.front()->setDefault(true);
    buttons_.front()->setFocus();

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addLayout(body);
    layout->addLayout(row);
    setMinimumWidth(420);
    setMaximumWidth(520);

    if (!spec_.decliningButton) {
        // Every button acts: the title bar offers no way out beside them.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { focusWindowChanged(window); });
}

QPushButton* AlertDialog::button(int index) const {
    if (index < 0 || index >= buttonCount()) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

void AlertDialog::reject() {
    // Only an inert button may be chosen for the user: no sign-out by a stray Escape.
    if (spec_.decliningButton) done(*spec_.decliningButton);
}

void AlertDialog::takeKeyboard() {
    raise();
    activateWindow();
    buttons_.front()->setFocus(Qt::ActiveWindowFocusReason);
}

void AlertDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window that maps is not made active by every window manager (nor without one): an alert
    // that comes up on its own, or over a window in the back, would leave Return and Escape to
    // the window under it; one that stays behind another application's window (the browser the
    // user signs in with) is not seen at all.
    takeKeyboard();
}

void AlertDialog::closeEvent(QCloseEvent* event) {
    if (spec_.decliningButton) {
        done(*spec_.decliningButton);
        event->accept();
    } else {
        event->ignore();
    }
}

namespace {

QWindow* above(QWindow* window) {
    return window->parent() != nullptr ? window->parent() : window->transientParent();
}

}  // namespace

bool AlertDialog::blocks(QWindow* window) const {
    QWindow* own = windowHandle();
    if (own == nullptr || window == nullptr || window == own) return false;
    if (own->isAncestorOf(window, QWindow::IncludeTransients)) return false;
    if (windowModality() == Qt::ApplicationModal) return true;
    // Window-modal, as Qt blocks: every window that shares a parent window with the alert.
    for (QWindow* mine = above(own); mine != nullptr; mine = above(mine)) {
        for (QWindow* theirs = window; theirs != nullptr; theirs = above(theirs)) {
            if (theirs == mine) return true;
        }
    }
    return false;
}

void AlertDialog::focusWindowChanged(QWindow* window) {
    // The desktop may hand the keyboard to a window behind the alert (a window manager's
    // choice; on a bare X server, the window under a sheet the alert opened over), where every
    // key is dropped.
    if (!isVisible() || QApplication::activeModalWidget() != this || !blocks(window)) return;
    takeKeyboard();
}

}  // namespace qox::kit

/*
 * Builds the notification page and ties its buttons to the code that answers them. A click goes to
 * NotificationsActions::performCallToAction, which posts a notification on the shared center; the
 * observers set up in the constructor pick it up and call the matching handler on the same object.
 * Rows are rebuilt from the fetch function at construction and on show. Icons, visibility and
 * button hiding are looked up by name in the shared transformer registry, so registerTransformers
 * has to run before a controller is built.
 */
#include "ui/dashboard/notifications_controller.h"

#include "platform/log.h"
#include "ui/dashboard/notification_transformers.h"
#include "ui/dashboard/push_actions.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/value_transformer_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qox::dashboard {

namespace {

// An absent value becomes an empty string. The length is not bounded here, so this serves the
// row's object name, while displayed texts go through outside().
QString plainText(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

// The provider's texts: bounded before they reach a label.
QString outside(const std::optional<std::string>& value) {
    return QString::fromStdString(kit::bounded(value.value_or("")));
}

}  // namespace

void NotificationsController::registerTransformers() {
    auto& registry = kit::ValueTransformerRegistry::shared();
    registry.add("NotificationIconTransformer", [](const std::any& value) {
        auto& icons = kit::Icons::shared();
        QIcon icon = icons.icon(NotificationTransformers::iconName(value));
        // An unknown icon name falls back to the default icon. If that is missing too, the empty
        // QVariant reads back as a null QIcon in makeRow.
        if (icon.isNull()) icon = icons.icon(NotificationTransformers::kDefaultIcon);
        return icon.isNull() ? QVariant() : QVariant(icon);
    });
    registry.add("NotificationEmptyTransformer", [](const std::any& value) {
        return QVariant(NotificationTransformers::empty(value));
    });
    registry.add("NotificationNonEmptyTransformer", [](const std::any& value) {
        return QVariant(NotificationTransformers::nonEmpty(value));
    });
    registry.add("NotificationCloseable", [](const std::any& value) {
        return QVariant(NotificationTransformers::closeable(value));
    });
    registry.add("NotificationCtaHidden", [](const std::any& value) {
        return QVariant(NotificationTransformers::ctaHidden(value));
    });
}

// list_ must stay declared before rows_ in the class, because members initialise in declaration
// order and the layout is constructed on list_. The services go to the actions as a copy, not a
// move, since the title, the empty text and the observers still need them.
NotificationsController::NotificationsController(DashboardServices services, Fetch fetch,
                                                 NotificationsActions::Hooks hooks, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      actions_(std::make_unique<NotificationsActions>(services, std::move(hooks))),
      fetch_(std::move(fetch)),
      list_(new QWidget),
      rows_(new QVBoxLayout(list_)),
      empty_(new QLabel(QString::fromStdString(services.localized("notifications.empty")), this)) {
    setObjectName(QStringLiteral("notificationCentre"));
    empty_->setObjectName(QStringLiteral("notificationsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    auto* title =
        new QLabel(QString::fromStdString(services.localized("notifications.title")), this);
    QFont heading = title->font();
    heading.setPixelSize(20);
    heading.setBold(true);
    title->setFont(heading);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    // This stretch is the layout's one permanent item. It keeps the rows at the top, and reload
    // relies on it being last when it clears and inserts.
    rows_->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("notificationList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of list_, which was created without a parent. Its layout is
    // already set at this point, as QScrollArea expects.
    scroll->setWidget(list_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(title);
    layout->addWidget(scroll, 1);
    // The list and the empty text have the same stretch factor, so whichever one reload leaves
    // visible fills the page below the title.
    layout->addWidget(empty_, 1);

    // Registered once, at load; the observers end with the screen.
    auto* actions = actions_.get();
    auto& center = services.center();
    // Passes a posted notification's object on to the handler. The inner lambda copies the handler
    // because it outlives this constructor, while hop itself captures by reference and must only
    // be used here.
    const auto hop = [&](PushAction action, std::function<void(const std::any&)> handler) {
        kit::GuiHop::observe(
            this, center, pushActionNotificationName(action),
            [handler](const platform::Notification& note) { handler(note.object); });
    };
    hop(PushAction::url, [actions](const std::any& object) { actions->openURL(object); });
    hop(PushAction::app, [actions](const std::any& object) { actions->openApp(object); });
    hop(PushAction::screen, [actions](const std::any& object) { actions->openScreen(object); });
    hop(PushAction::memberArea,
        [actions](const std::any& object) { actions->openMemberArea(object); });
    // Quick connect needs no value, so whatever object was posted is ignored.
    hop(PushAction::quickConnect, [actions](const std::any&) { actions->quickConnect(); });
    reload();
}

// Every show event reports the view and then reads the store again, so returning to the page
// refreshes the rows and counts as another view.
void NotificationsController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    actions_->viewWillAppear();
    reload();
}

void NotificationsController::reload() {
    // Takes items from the front until only the stretch is left: three rows give a count of 4 and
    // three removals. A taken item is no longer owned by the layout, hence the delete. The widget
    // goes through deleteLater so that a reload reached from a row's own button does not destroy
    // the sender during its signal.
    while (rows_->count() > 1) {
        auto* item = rows_->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    std::vector<core::AppNotification> records;
    // Without a fetch function, or after a failed fetch, the records stay empty and the page is
    // built with no rows. Only the failure is logged.
    if (fetch_) {
        auto fetched = fetch_();
        if (fetched) {
            records = std::move(fetched.value());
        } else {
            platform::Log::line("NotificationsController", fetched.error().localizedDescription);
        }
    }
    // The any holds its own copy of the vector, so the loop below can still use records.
    const std::any list(records);
    auto& registry = kit::ValueTransformerRegistry::shared();
    scroll_->setVisible(registry.transform("NotificationEmptyTransformer", list).toBool());
    empty_->setVisible(registry.transform("NotificationNonEmptyTransformer", list).toBool());
    // Inserting just before the stretch keeps the store's order: the first row goes in at index 0
    // when the count is 1, the second at index 1 when it is 2.
    for (const auto& record : records) rows_->insertWidget(rows_->count() - 1, makeRow(record));
}

// The row is returned without a parent and gets one when reload inserts it into the layout. Its
// widgets are children of the row, so deleting the row removes them as well.
QWidget* NotificationsController::makeRow(const core::AppNotification& notification) {
    auto& registry = kit::ValueTransformerRegistry::shared();
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("notification_") + plainText(notification.id));
    row->setFrameShape(QFrame::StyledPanel);
    auto* icon = new QLabel(row);
    const QIcon image =
        registry.transform("NotificationIconTransformer", std::any(notification.type))
            .value<QIcon>();
    // The size is in logical pixels: at a device ratio of 2, this asks for 56 by 56 device pixels.
    // The fixed label size below keeps the texts aligned even when the icon is null.
    icon->setPixmap(image.pixmap(QSize(28, 28), devicePixelRatioF()));
    icon->setFixedSize(28, 28);
    // A long title ends in "…" at the row's width instead of widening every row.
    auto* title = new kit::CachedLabel(outside(notification.title), row);
    // QLabel would otherwise detect markup by itself and render it; as plain text, tags in the
    // provider's title or message appear literally.
    title->setTextFormat(Qt::PlainText);
    title->setElideMode(Qt::ElideRight);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* message = new QLabel(outside(notification.message), row);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    // Adds no button when the label is one the transformer hides. The reference captures are fine
    // because the lambda is used only inside makeRow.
    const auto addButton = [&](const std::optional<std::string>& label,
                               const std::optional<std::string>& action,
                               const std::optional<std::string>& value, const QString& name) {
        if (registry.transform("NotificationCtaHidden", std::any(label)).toBool()) return;
        auto* button = new QPushButton(outside(label), row);
        button->setObjectName(name);
        // Action and value are copied into the handler, because the notification belongs to a
        // vector that is gone when reload returns, long before a click.
        connect(button, &QPushButton::clicked, this,
                [this, action, value] { actions_->performCallToAction(action, value); });
        buttons->addWidget(button);
    };
    addButton(notification.ctaPrimaryTitle, notification.ctaPrimaryAction,
              notification.ctaPrimaryValue, QStringLiteral("ctaPrimary"));
    addButton(notification.ctaSecondaryTitle, notification.ctaSecondaryAction,
              notification.ctaSecondaryValue, QStringLiteral("ctaSecondary"));
    buttons->addStretch();
    auto* body = new QVBoxLayout;
    body->addWidget(title);
    body->addWidget(message);
    body->addLayout(buttons);
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(body, 1);
    // "Closeable" answers true where the close control is hidden ("persistant" or no category).
    if (!registry.transform("NotificationCloseable", std::any(notification.category)).toBool()) {
        auto* close = new QPushButton(QStringLiteral("✕"), row);
        close->setObjectName(QStringLiteral("closeNotification"));
        close->setFlat(true);
        // Closing only hides this row. Nothing is written to the store, so the next reload shows
        // the record again if the fetch still returns it.
        connect(close, &QPushButton::clicked, row, &QWidget::hide);
        layout->addWidget(close, 0, Qt::AlignTop);
    }
    return row;
}

}  // namespace qox::dashboard

/*
 * Draws the left panel's rows as a list with a fixed title above and a preferences button below,
 * and turns clicks into connections or favourite changes. The view model publishes its rows
 * through an observable, showContent turns them into list rows, and a click comes back as a row
 * number that is looked up in the model's current content. List and content must therefore match
 * index for index, which is why the header row is hidden rather than dropped. The constructor
 * subscribes and draws what the model already holds; each show event then hands over the notice
 * delegate and asks for a fresh read.
 */
#include "ui/locations/left_panel_view.h"

#include "ui/kit/cached_label.h"
#include "ui/kit/icons.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/theme.h"
#include "ui/locations/list_rows.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace qox::locations {

LeftPanelViewController::LeftPanelViewController(const LocationServices& services, QWidget* parent)
    : BaseViewController(services.gate, services.center(), parent),
      fetcher_(services.countries.engineDataFetcher) {
    setObjectName(QStringLiteral("LeftPanelViewController"));
    setMinimumWidth(kMinimumWidth);
    const auto localizer = services.localizer ? services.localizer : core::Localizer::shared();
    LeftPanelViewModel::Services modelServices;
    modelServices.engineDataFetcher = services.countries.engineDataFetcher;
    modelServices.engine = services.countries.engine;
    modelServices.preservedPreference = services.countries.preference;
    modelServices.appPreference = services.appPreferences;
    modelServices.alerts = services.countries.alerts;
    // The lambda holds its own shared pointer to the localizer, so lookups don't depend on the
    // services passed in. With no localizer the key itself is shown.
    modelServices.localized = [localizer](const std::string& key) {
        return localizer ? localizer->string(key) : key;
    };
    modelServices.center = services.countries.center;
    model_ = LeftPanelViewModel::create(std::move(modelServices));
    // Kept as a member because the model holds its delegate weakly: without this owner the notice
    // would be gone by the time a click needs it.
    notice_ = std::make_shared<ScreenNoticeDelegate>(services.wireGuardNotice, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    // The section's title stays over the list rather than scrolling in it: the scroll bar
    // runs beside the favourites only.
    heading_ = new kit::CachedLabel(this);
    heading_->setObjectName(QStringLiteral("leftPanelHeading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setElideMode(Qt::ElideRight);
    heading_->setContentsMargins(kTextInset, 8, kTextInset, 0);
    QFont headingFont = heading_->font();
    headingFont.setPixelSize(12);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    layout->addWidget(heading_);
    list_ = new kit::RowListView(this);
    list_->setObjectName(QStringLiteral("leftPanelList"));
    // No row here has an arrow: the names take that room.
    list_->rowDelegate()->setArrowColumn(false);
    // One row at the least: squeezed further, the entry below would seem to belong to the list.
    list_->setMinimumHeight(std::max(list_->rowDelegate()->rowHeight() + 2 * list_->frameWidth(),
                                     list_->minimumSizeHint().height()));
    layout->addWidget(list_, 1);
    // A line closes the list, so the entry under it reads as the panel's own, not as a row or
    // as the title of what follows the panel.
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("leftPanelRule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    layout->addWidget(rule);
    preferences_ =
        new QPushButton(LocationTexts(services.localizer)("left.panel.preferences"), this);
    preferences_->setObjectName(QStringLiteral("leftPanelPreferences"));
    preferences_->setIcon(kit::Icons::shared().icon("ic_settingstab"));
    preferences_->setIconSize(QSize(16, 16));
    preferences_->setCursor(Qt::PointingHandCursor);
    preferences_->setFlat(true);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 0, 0, 0);
    footer->addWidget(preferences_);
    footer->addStretch(1);
    layout->addLayout(footer);
    applyColors();

    connect(list_, &kit::RowListView::rowChosen, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    connect(list_->rowDelegate(), &kit::RowDelegate::starClicked, this,
            [this](const QModelIndex& index) {
                const auto& content = model_->content.get();
                // The star reports a list index, so the row is looked up in the content as it is
                // now. An index past the end, a missing fetcher, or a row that isn't a favourite
                // changes nothing.
                const auto row = static_cast<std::size_t>(index.row());
                if (row >= content.size() || !fetcher_) return;
                if (const auto* item = std::get_if<ListItem>(&content[row]))
                    RowView::toggleFavorite(*item, fetcher_->favorites());
            });
    connect(preferences_, &QPushButton::clicked, this, [this] { performPreferencesSegue(); });
    // The subscription covers later changes and the direct call draws the present value. The
    // subscription is declared last in the class, so it is destroyed first and no change reaches a
    // half-destroyed panel.
    content_ = model_->content.observe([this](const auto& content) { showContent(content); });
    showContent(model_->content.get());
}

QLabel* LeftPanelViewController::heading() const {
    return heading_;
}

// Maps one content row to one list row, whatever its kind, which keeps the indexes equal. A
// favourite's server must not be null here, since it is read without a check.
kit::ListRow LeftPanelViewController::rowFor(const LeftPanelRow& row) {
    if (const auto* header = std::get_if<LeftPanelHeader>(&row))
        return kit::ListRow::section(header->name);
    kit::ListRow out;
    if (const auto* empty = std::get_if<LeftPanelEmptyRow>(&row)) {
        out.id = "empty";
        out.title = empty->message;
        return out;
    }
    const auto& item = std::get<ListItem>(row);
    out.id = item.server->id;
    out.flagCode = item.server->code;
    // The code is lowered byte by byte, so "US" becomes "us". The unsigned char parameter matters:
    // tolower is undefined for the negative values a plain char may hold.
    std::transform(out.flagCode.begin(), out.flagCode.end(), out.flagCode.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.title = ServerNameValueTransformer::displayName(item.server.get()).value_or(std::string());
    // Every server row in this panel is a favourite, so its star is always shown filled.
    out.showsStar = true;
    out.starred = true;
    return out;
}

// With two favourites the content is header, first, second: row 0 is hidden and its name goes to
// the title, while the favourites stay at rows 1 and 2, the numbers chooseRow expects. Empty
// content, as before the first read, hides the title too.
void LeftPanelViewController::showContent(const std::vector<LeftPanelRow>& content) {
    std::vector<kit::ListRow> rows;
    rows.reserve(content.size());
    for (const auto& row : content) rows.push_back(rowFor(row));
    applyRows(*list_->rows(), rows);
    // The list keeps its header row (the rows stay the content's, index for index); the title
    // above shows it instead.
    const auto* header = content.empty() ? nullptr : std::get_if<LeftPanelHeader>(&content[0]);
    heading_->setText(header ? QString::fromStdString(header->name) : QString());
    heading_->setVisible(header != nullptr);
    // Only the first row is ever hidden; going over every row cost a long list a frame.
    if (list_->model()->rowCount() > 0) list_->setRowHidden(0, header != nullptr);
}

// Runs once from the constructor and again on each palette change, so the theme's colours are
// looked up anew. Only the text role is set; the other roles still come from the parent. The
// palettes go to the children, so this doesn't set off the panel's own palette event again.
void LeftPanelViewController::applyColors() {
    QPalette headingColors;
    headingColors.setColor(QPalette::WindowText, kit::Theme::named("DisabledText"));
    heading_->setPalette(headingColors);
    if (auto* rule = findChild<QFrame*>(QStringLiteral("leftPanelRule"))) {
        QPalette ruleColors;
        ruleColors.setColor(QPalette::WindowText, kit::Theme::named("BorderColor2"));
        rule->setPalette(ruleColors);
    }
}

void LeftPanelViewController::changeEvent(QEvent* event) {
    BaseViewController::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void LeftPanelViewController::chooseRow(int row) {
    const auto& content = model_->content.get();
    if (row < 0 || static_cast<std::size_t>(row) >= content.size()) return;
    const auto* item = std::get_if<ListItem>(&content[static_cast<std::size_t>(row)]);
    // A header or the empty message starts nothing.
    if (!item) return;
    // A copy, because a rebuild replaces the content the pointer leads into. It shares ownership
    // of the server record, so that stays valid as well.
    const ListItem chosen = *item;
    // Cleared before the connect check, so a refused click leaves no row highlighted either.
    list_->clearSelection();
    list_->setCurrentIndex({});
    if (!canUserConnect()) return;
    model_->connect(chosen);
}

void LeftPanelViewController::performPreferencesSegue() {
    // The callback receives the destination widget and sets its page through a property, so this
    // panel needs no knowledge of the window's class. Pages count from zero: 1 is the second.
    kit::SegueRegistry::shared().perform(kSeguePreferences, this, [](QWidget* destination) {
        destination->setProperty("selectedTab", 1);
    });
}

void LeftPanelViewController::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    // The delegate is set before the rows are requested, so it is in place when a row can be
    // clicked. The read is queued, so until it runs the panel shows the rows it had.
    model_->setDelegate(notice_);
    model_->updateContent();
}

}  // namespace qox::locations

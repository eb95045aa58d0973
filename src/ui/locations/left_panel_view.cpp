#include "ui/locations/left_panel_view.h"

#include "ui/kit/row_list_view.h"
#include "ui/kit/segue_registry.h"
#include "ui/locations/list_rows.h"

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
    modelServices.localized = [localizer](const std::string& key) {
        return localizer ? localizer->string(key) : key;
    };
    modelServices.center = services.countries.center;
    model_ = LeftPanelViewModel::create(std::move(modelServices));
    notice_ = std::make_shared<ScreenNoticeDelegate>(services.wireGuardNotice, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    list_ = new kit::RowListView(this);
    list_->setObjectName(QStringLiteral("leftPanelList"));
    // The header and one row at the least: squeezed further, the entry below would seem to
    // belong to the list.
    list_->setMinimumHeight(2 * list_->rowDelegate()->rowHeight() + 2 * list_->frameWidth());
    layout->addWidget(list_, 1);
    preferences_ =
        new QPushButton(LocationTexts(services.localizer)("left.panel.preferences"), this);
    preferences_->setObjectName(QStringLiteral("leftPanelPreferences"));
    preferences_->setCursor(Qt::PointingHandCursor);
    preferences_->setFlat(true);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 0, 0, 0);
    footer->addWidget(preferences_);
    footer->addStretch(1);
    layout->addLayout(footer);

    connect(list_, &kit::RowListView::rowChosen, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    connect(list_->rowDelegate(), &kit::RowDelegate::starClicked, this,
            [this](const QModelIndex& index) {
                const auto& content = model_->content.get();
                const auto row = static_cast<std::size_t>(index.row());
                if (row >= content.size() || !fetcher_) return;
                if (const auto* item = std::get_if<ListItem>(&content[row]))
                    RowView::toggleFavorite(*item, fetcher_->favorites());
            });
    connect(preferences_, &QPushButton::clicked, this, [this] { performPreferencesSegue(); });
    content_ = model_->content.observe([this](const auto& content) { showContent(content); });
    showContent(model_->content.get());
}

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
    std::transform(out.flagCode.begin(), out.flagCode.end(), out.flagCode.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.title = ServerNameValueTransformer::displayName(item.server.get()).value_or(std::string());
    out.showsStar = true;
    out.starred = true;
    return out;
}

void LeftPanelViewController::showContent(const std::vector<LeftPanelRow>& content) {
    std::vector<kit::ListRow> rows;
    rows.reserve(content.size());
    for (const auto& row : content) rows.push_back(rowFor(row));
    applyRows(*list_->rows(), rows);
}

void LeftPanelViewController::chooseRow(int row) {
    const auto& content = model_->content.get();
    if (row < 0 || static_cast<std::size_t>(row) >= content.size()) return;
    const auto* item = std::get_if<ListItem>(&content[static_cast<std::size_t>(row)]);
    // A header or the empty message starts nothing.
    if (!item) return;
    const ListItem chosen = *item;
    list_->clearSelection();
    list_->setCurrentIndex({});
    if (!canUserConnect()) return;
    model_->connect(chosen);
}

void LeftPanelViewController::performPreferencesSegue() {
    kit::SegueRegistry::shared().perform(kSeguePreferences, this, [](QWidget* destination) {
        destination->setProperty("selectedTab", 1);
    });
}

void LeftPanelViewController::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    model_->setDelegate(notice_);
    model_->updateContent();
}

}  // namespace qox::locations

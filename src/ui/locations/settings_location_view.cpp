/*
 * Shows the settings location list in a dialog and turns clicks into list changes or a final
 * choice. Each show starts a load whose result goes into the list; the list's observables then
 * redraw the rows, the title and the back button. Row and arrow clicks are resolved through the
 * list by row number, so table and content must stay in the same order. Choosing, cancelling and a
 * starting connection all end in the one closing routine.
 */
#include "ui/locations/settings_location_view.h"

#include "engine/engine_records.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/row_list_view.h"
#include "ui/locations/back_header.h"
#include "ui/locations/list_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace qox::locations {

SettingsLocationViewController::SettingsLocationViewController(const LocationServices& services,
                                                               QWidget* parent)
    : QDialog(parent),
      model_(std::make_shared<SettingsLocationModel>(services.countries.engineDataFetcher)),
      texts_(services.localizer) {
    build(services.center());
}

SettingsLocationViewController::SettingsLocationViewController(
    std::shared_ptr<SettingsLocationModel> model, platform::NotificationCenter& center,
    LocationTexts texts, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), texts_(std::move(texts)) {
    build(center);
}

void SettingsLocationViewController::build(platform::NotificationCenter& center) {
    setObjectName(QStringLiteral("SettingsLocationVC"));
    setWindowTitle(texts_("settings.location.title"));
    resize(380, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    const BackHeader header = makeBackHeader(this, QStringLiteral("settingsLocationBack"),
                                             QStringLiteral("settingsLocationTitle"));
    back_ = header.back;
    title_ = header.title;
    layout->addLayout(header.layout);
    table_ = new kit::RowListView(this);
    table_->setObjectName(QStringLiteral("settingsLocationList"));
    table_->rowDelegate()->setRowHeight(SettingsLocationList::kRowHeight);
    table_->rowDelegate()->setGridLines(true);
    layout->addWidget(table_, 1);
    auto* cancel = new QPushButton(texts_("cancel"), this);
    cancel->setObjectName(QStringLiteral("settingsLocationCancel"));
    layout->addWidget(cancel, 0, Qt::AlignRight);

    connect(back_, &QPushButton::clicked, this, [this] { backButtonClicked(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(table_, &kit::RowListView::rowChosen, this,
            [this](const QModelIndex& index) { selectServer(index.row()); });
    connect(table_->rowDelegate(), &kit::RowDelegate::arrowClicked, this,
            [this](const QModelIndex& index) { showCities(index.row()); });
    // The pointer form of any_cast gives null for a payload of another type, so such a
    // notification is ignored. Only the Connecting state closes the sheet; the other states leave
    // it open.
    kit::GuiHop::observe(this, center, engine::notification::kVPNStateNotification,
                         [this](const platform::Notification& note) {
                             const auto* info = std::any_cast<engine::ConnectionInfo>(&note.object);
                             if (info && info->state == engine::EngineConnectionState::Connecting)
                                 reject();
                         });
    // The subscriptions follow the widgets because their callbacks use the table, title and back
    // button. They are kept as members to last as long as the dialog.
    content_ = list_.content.observe([this](const auto&) { showContent(); });
    titleText_ = list_.titleText.observe([this](const std::string& text) {
        // An empty title text stands for the country level and shows the sheet's own title; a
        // country's name replaces it while its cities are listed.
        title_->setText(text.empty() ? texts_("settings.location.title")
                                     : QString::fromStdString(text));
    });
    showingCities_ =
        list_.showingCities.observe([this](bool cities) { back_->setVisible(cities); });
    // The starting state is set by hand, so it does not depend on a first change of the
    // observables.
    back_->setVisible(false);
    title_->setText(texts_("settings.location.title"));
}

void SettingsLocationViewController::showContent() {
    std::vector<kit::ListRow> rows;
    const bool countries = !list_.showingCities.get();
    // Absent and empty content both end as a table without rows, as the rows are replaced in
    // either case.
    if (const auto& shown = list_.content.get()) {
        rows.reserve(shown->size());
        for (const auto& server : *shown) {
            kit::ListRow row;
            row.id = server->id;
            row.flagCode = server->code;
            // The flag code is lowered byte by byte, "DE" to "de". Going through unsigned char
            // matters because tolower is undefined for negative values other than EOF.
            std::transform(row.flagCode.begin(), row.flagCode.end(), row.flagCode.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            row.title =
                ServerNameValueTransformer::displayName(server.get()).value_or(std::string());
            // The picker's rows carry no star: only the way to a country's cities.
            row.hasArrow = countries && server->servers && !server->servers->empty();
            rows.push_back(std::move(row));
        }
    }
    table_->rows()->setRows(std::move(rows));
}

void SettingsLocationViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The load can answer after the sheet is gone, and more than once, so the callback holds a
    // guarded pointer and drops answers that come too late.
    QPointer<SettingsLocationViewController> self(this);
    model_->loadCountries([self](std::vector<catalogue::ServerPtr> servers, bool failed) {
        if (self) self->list_.showCountries(servers, failed);
    });
}

void SettingsLocationViewController::done(int result) {
    QDialog::done(result);
    // When embedded, this dialog is not a window itself, so hiding it would leave the enclosing
    // sheet open; that top-level window is closed instead.
    if (!isWindow() && window()) window()->close();
}

void SettingsLocationViewController::showCities(int row) {
    if (const auto country = list_.serverAt(row)) list_.showCities(*country);
}

void SettingsLocationViewController::backButtonClicked() {
    list_.back();
}

void SettingsLocationViewController::selectServer(int row) {
    // A row outside the current content gives null and leaves the sheet open. Otherwise the
    // delegate hears the choice before the sheet closes, while the dialog is still in place.
    const auto server = list_.serverAt(row);
    if (!server) return;
    if (delegate_) delegate_->selectionDidChangedWithServer(*server);
    accept();
}

}  // namespace qox::locations

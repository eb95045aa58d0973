/*
 * Builds the country list's widgets and wires them to a shared state. Edits, clicks and sheet
 * choices go to the state, while the rows and field text it publishes come back through two
 * observers. The screen decides nothing about the list itself; it passes row numbers on and
 * applies the answer. Each time it is shown, it asks the state to start afresh.
 */
#include "ui/locations/second_design_screen.h"

#include "ui/kit/down_into_list.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/text_fields.h"
#include "ui/locations/explore_tabs.h"
#include "ui/locations/list_rows.h"
#include "ui/locations/present_sheet.h"
#include "ui/locations/search_field_text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::locations {

CountriesViewController1::CountriesViewController1(std::shared_ptr<SecondDesignState> state,
                                                   std::shared_ptr<WireGuardNotice> notice,
                                                   std::shared_ptr<const api::AppManager> sortFlags,
                                                   std::shared_ptr<const kit::ConnectGate> gate,
                                                   platform::NotificationCenter& center,
                                                   LocationTexts texts, QWidget* parent)
    : BaseViewController(std::move(gate), center, parent),
      state_(std::move(state)),
      notice_(std::make_shared<ScreenNoticeDelegate>(std::move(notice), this)),
      sortFlags_(std::move(sortFlags)),
      texts_(std::move(texts)) {
    setObjectName(QString::fromLatin1(kScene));
    // The screen keeps its own reference to this delegate, so it lasts at least as long as the
    // screen.
    state_->model().setCountriesDelegate(notice_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(12);

    auto* bar = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("‹"), this);
    back_->setObjectName(QStringLiteral("countriesBack"));
    back_->setToolTip(texts_("locations.back"));
    back_->setAccessibleName(texts_("locations.back"));
    back_->setFixedSize(32, 32);
    bar->addWidget(back_);
    search_ = new kit::CustomSearchField(this);
    search_->setObjectName(QStringLiteral("locationSearch"));
    search_->setPlaceholderText(texts_("search"));
    bar->addWidget(search_, 1);
    p2p_ = new QPushButton(texts_("locations.p2p"), this);
    sort_ = new QPushButton(texts_("locations.sort"), this);
    for (auto* button : {back_, p2p_, sort_}) {
        button->setCursor(Qt::PointingHandCursor);
        // The back button already stands to the left of the search field, so it only gets the
        // cursor here.
        if (button != back_) bar->addWidget(button);
    }
    layout->addLayout(bar);

    list_ = new kit::RowListView(this);
    list_->setObjectName(QStringLiteral("countryList"));
    kit::enterListOnDown(search_, list_);
    list_->rowDelegate()->setGridLines(true);
    layout->addWidget(list_, 1);

    connect(back_, &QPushButton::clicked, this, [this] { back(); });
    // textEdited fires for the user's edits but not for setText, so correcting the field inside
    // this handler does not call it again.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_->searchTextChanged(text.toStdString());
        showSearchText(search_, state_->fieldText.get());
    });
    connect(p2p_, &QPushButton::clicked, this, &CountriesViewController1::showFilterVC);
    connect(sort_, &QPushButton::clicked, this, &CountriesViewController1::showSortVC);
    connect(list_, &kit::RowListView::rowChosen, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    connect(list_->rowDelegate(), &kit::RowDelegate::arrowClicked, this,
            [this](const QModelIndex& index) { showCities(index.row()); });

    rows_ = state_->rows.observe([this](const auto& rows) { applyRows(*list_->rows(), rows); });
    field_ = state_->fieldText.observe(
        [this](const std::string& text) { showSearchText(search_, text); });
    // The state published its first rows in create(), before this observer existed, so they are
    // applied directly. Should the list hold them already, applyRows finds no difference and does
    // nothing.
    applyRows(*list_->rows(), state_->rows.get());
}

// The new screen belongs to `parent` through Qt's object tree; with a null parent the caller has
// to delete it.
CountriesViewController1* CountriesViewController1::make(const LocationServices& services,
                                                         QWidget* parent) {
    const auto& base = services.countries;
    // Captured by value below, so the state can look up texts for as long as it lives.
    const auto localizer = services.localizer ? services.localizer : core::Localizer::shared();
    auto state = SecondDesignState::create(
        {catalogue::CountriesModel::create(base), base.engineDataFetcher, base.appManager,
         base.eventTracker,
         [localizer](const std::string& key) { return localizer ? localizer->string(key) : key; }});
    return new CountriesViewController1(std::move(state), services.wireGuardNotice, base.appManager,
                                        services.gate, services.center(),
                                        LocationTexts(services.localizer), parent);
}

void CountriesViewController1::chooseRow(int row) {
    // The connect check is passed as a callback, so it runs only once the row has proved to be a
    // location. A false answer means it is not one, and both selection and current index are
    // cleared so that no highlight stays on it.
    if (!state_->shouldSelectRow(row, [this] { return canUserConnect(); })) {
        list_->clearSelection();
        list_->setCurrentIndex({});
    }
}

void CountriesViewController1::showCities(int row) {
    const auto country = state_->locationAt(row);
    // Only inside the explore page: the tab controller is the parent of this screen's parent.
    auto* holder = parentWidget();
    // Anywhere else the cast gives null, and a click on the arrow does nothing.
    auto* tabs = holder ? dynamic_cast<ExploreTabViewController*>(holder->parentWidget()) : nullptr;
    if (country && tabs) tabs->showCities(*country);
}

void CountriesViewController1::showFilterVC() {
    // The sheet's callback holds the state weakly, so an open sheet neither keeps it alive nor
    // calls one that is gone.
    std::weak_ptr<SecondDesignState> weak = state_;
    filter_ = FilterViewController::present(
        *this, state_->p2pFilterOn(),
        [weak](bool on) {
            if (auto state = weak.lock()) state->didChangeP2PFilter(on);
        },
        texts_);
}

void CountriesViewController1::showSortVC() {
    std::weak_ptr<SecondDesignState> weak = state_;
    auto* sheet = new SortViewController(
        sortFlags_,
        [weak](int choice) {
            if (auto state = weak.lock()) state->didSelectSort(choice);
        },
        texts_, window());
    // The sheet is deleted after it closes, so the member is a QPointer that turns null instead of
    // dangling.
    sortSheet_ = sheet;
    presentSheet(*this, sheet);
}

// Runs on every show, not just the first, so coming back to the screen empties the search and
// fetches the countries again.
void CountriesViewController1::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    state_->appear();
}

}  // namespace qox::locations

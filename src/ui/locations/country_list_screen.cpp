/*
 * Builds the country page: three tabs, a search field, filter and sort buttons and the list. User
 * actions go to CountryListState, whose observables drive the drawing, so a tab or row changes on
 * screen only once the state has changed. The sort popover reports through notifications and the
 * filter sheet through a callback. The popover belongs to the window and not to this page, which
 * is why the page closes it when hidden or destroyed.
 */
#include "ui/locations/country_list_screen.h"

#include "ui/kit/down_into_list.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/theme.h"
#include "ui/locations/filter_sheet.h"
#include "ui/locations/list_rows.h"
#include "ui/locations/search_field_text.h"
#include "ui/locations/sort_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::locations {

namespace {

// Fades a widget through an opacity effect, which is made on first need and reused after that.
void setAlpha(QWidget* widget, double alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (alpha >= 1.0) {
        // Full opacity needs no effect: setting null deletes the old one, and the widget paints
        // directly again.
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CountryListScreen::CountryListScreen(std::shared_ptr<CountryListState> state,
                                     std::shared_ptr<const kit::ConnectGate> gate,
                                     platform::NotificationCenter& center, LocationTexts texts,
                                     ShowCities showCities, QWidget* parent)
    : BaseViewController(std::move(gate), center, parent),
      state_(std::move(state)),
      texts_(std::move(texts)),
      showCities_(std::move(showCities)) {
    setObjectName(QStringLiteral("CountriesViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(12);

    auto* tabs = new QHBoxLayout;
    all_ = new kit::TabButton(this);
    all_->setText(texts_("locations.tab.all"));
    // Gets no text here: its title comes from the state and is set in bindState.
    favorites_ = new kit::TabButton(this);
    recent_ = new kit::TabButton(this);
    recent_->setText(texts_("locations.tab.recent"));
    for (auto* tab : {all_, favorites_, recent_}) {
        tab->setTitleColor(kit::Theme::named("TabText"));
        tab->setSelectedTitleColor(kit::Theme::named("HighlightedText"));
        tab->setSelectedBackgroundColor(kit::Theme::named("ThemeColor"));
        tab->setMinimumSize(96, 32);
        tab->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(tab);
    }
    tabs->addStretch(1);
    layout->addLayout(tabs);

    auto* bar = new QHBoxLayout;
    // The field sits in a box of its own so that the box can be faded while the field is enabled
    // or disabled separately.
    searchBox_ = new QWidget(this);
    auto* boxLayout = new QHBoxLayout(searchBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    search_ = new kit::CustomSearchField(searchBox_);
    search_->setObjectName(QStringLiteral("locationSearch"));
    search_->setPlaceholderText(texts_("search"));
    boxLayout->addWidget(search_);
    bar->addWidget(searchBox_, 1);
    // A widget instead of layout spacing, because showControls changes its width with the state.
    gap_ = new QWidget(this);
    gap_->setFixedWidth(18);
    bar->addWidget(gap_);
    p2p_ = new QPushButton(texts_("locations.p2p"), this);
    sort_ = new QPushButton(texts_("locations.sort"), this);
    for (auto* button : {p2p_, sort_}) {
        button->setCursor(Qt::PointingHandCursor);
        bar->addWidget(button);
    }
    layout->addLayout(bar);

    list_ = new kit::RowListView(this);
    list_->setObjectName(QStringLiteral("countryList"));
    kit::enterListOnDown(search_, list_);
    layout->addWidget(list_, 1);
    // Lies over the list outside any layout; showControls places it on the viewport each time.
    empty_ = new QLabel(texts_("locations.empty"), list_);
    empty_->setObjectName(QStringLiteral("emptyLabel"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();

    // A click only asks the state for the tab. The buttons are marked in showTab, when the state
    // reports the change.
    connect(all_, &QPushButton::clicked, this, [this] { state_->showTab(CountryTab::All); });
    connect(favorites_, &QPushButton::clicked, this,
            [this] { state_->showTab(CountryTab::Favorites); });
    connect(recent_, &QPushButton::clicked, this, [this] { state_->showTab(CountryTab::Recent); });
    // Raised by typing and not by setText, so putting the reduced text back does not search again.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_->searchTextChanged(text.toStdString());
        showSearchText(search_, state_->fieldText.get());
    });
    connect(p2p_, &QPushButton::clicked, this, &CountryListScreen::openFilterSheet);
    connect(sort_, &QPushButton::clicked, this, &CountryListScreen::toggleSortPopover);
    connect(list_, &kit::RowListView::rowChosen, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    connect(list_->rowDelegate(), &kit::RowDelegate::starClicked, this,
            [this](const QModelIndex& index) { state_->toggleFavorite(index.row()); });
    // The arrow opens the cities and the rest of the row connects. Nothing happens when the state
    // gives no country for the row or no callback was passed in.
    connect(list_->rowDelegate(), &kit::RowDelegate::arrowClicked, this,
            [this](const QModelIndex& index) {
                if (auto country = state_->citiesOf(index.row()); country && showCities_) {
                    showCities_(country);
                }
            });

    // The popover does not call this page directly: the chosen order and the dismissal both arrive
    // as notifications.
    hop(SortView::kSortPopularity, [this](const platform::Notification&) {
        sortChosen(catalogue::ServerSortOrder::popularity);
    });
    hop(SortView::kSortAlphabetically, [this](const platform::Notification&) {
        sortChosen(catalogue::ServerSortOrder::alphabetical);
    });
    hop(kit::PopOver::kDismissPopOver, [this](const platform::Notification&) { closePopOver(); });
    // Comes after the widgets are made, since binding draws into them at once.
    bindState();
}

CountryListScreen::~CountryListScreen() {
    // As a child of the window, the popover would otherwise stay on screen after this page is
    // gone.
    closePopOver();
}

kit::TabButton* CountryListScreen::tabButton(CountryTab tab) const {
    switch (tab) {
        case CountryTab::All:
            return all_;
        case CountryTab::Favorites:
            return favorites_;
        case CountryTab::Recent:
            // Recent leaves the switch for the shared return at the end, so the function returns a
            // button whatever the value.
            break;
    }
    return recent_;
}

void CountryListScreen::bindState() {
    rows_ = state_->rows.observe([this](const auto& rows) { showRows(rows); });
    controls_ = state_->controls.observe([this](const auto& controls) { showControls(controls); });
    tab_ = state_->tab.observe([this](CountryTab tab) { showTab(tab); });
    field_ = state_->fieldText.observe(
        [this](const std::string& text) { showSearchText(search_, text); });
    title_ = state_->favoritesTitle.observe(
        [this](const std::string& title) { favorites_->setText(qt(title)); });
    // The current values are drawn by hand once; from then on the observers above keep the page up
    // to date.
    showRows(state_->rows.get());
    showControls(state_->controls.get());
    showTab(state_->tab.get());
    favorites_->setText(qt(state_->favoritesTitle.get()));
}

void CountryListScreen::showRows(const kit::ListRows& rows) {
    applyRows(*list_->rows(), rows);
}

void CountryListScreen::showControls(const ListControls& controls) {
    // Enabling and fading are separate values from the state: a control can be dimmed and still
    // work, or the reverse.
    setAlpha(searchBox_, controls.searchBoxAlpha);
    search_->setEnabled(controls.searchFieldEnabled);
    for (auto* button : {p2p_, sort_}) {
        button->setEnabled(controls.listButtonsEnabled);
        setAlpha(button, controls.listButtonsAlpha);
    }
    gap_->setFixedWidth(controls.searchGapWidth);
    list_->rowDelegate()->setGridLines(controls.gridLines);
    // Grid lines are a setting of the delegate and change no row data, so the repaint is asked for
    // here.
    list_->viewport()->update();
    empty_->setGeometry(list_->viewport()->geometry());
    empty_->setVisible(controls.emptyLabelShown);
}

void CountryListScreen::showTab(CountryTab tab) {
    all_->setSelected(tab == CountryTab::All);
    favorites_->setSelected(tab == CountryTab::Favorites);
    recent_->setSelected(tab == CountryTab::Recent);
}

void CountryListScreen::chooseRow(int row) {
    // The selection is cleared even when the gate then refuses, so a row does not stay highlighted
    // without a connection.
    list_->clearSelection();
    list_->setCurrentIndex({});
    if (!canUserConnect()) return;
    state_->connectRow(row);
}

void CountryListScreen::toggleSortPopover() {
    // The sort button works as a switch: a second click closes the open popover instead of
    // stacking another.
    if (popOver_) {
        closePopOver();
        return;
    }
    auto* popOver = new kit::PopOver(window());
    popOver->setPopOverFlow(kit::PopOver::PopOverFlow::Sort);
    popOver->setParent(window());
    // Covers the whole window and is raised above its other children, so it is not hidden behind
    // the page.
    popOver->setGeometry(window()->rect());
    popOver->show();
    popOver->raise();
    popOver_ = popOver;
}

void CountryListScreen::closePopOver() {
    // Harmless with nothing open, which lets the destructor, hideEvent, a chosen order and a
    // dismissal call it without checking first.
    if (!popOver_) return;
    // Closed from the keyboard: the focus goes back to the button that opened it rather
    // than to whatever comes next in the window.
    const bool hadFocus = popOver_->isAncestorOf(window()->focusWidget());
    // The focus was read before this step, because removing the popover can move it.
    popOver_->removeFromWindow();
    popOver_ = nullptr;
    // A disabled button cannot take the focus, so it is then left where it went.
    if (hadFocus && sort_->isEnabled()) sort_->setFocus(Qt::OtherFocusReason);
}

void CountryListScreen::sortChosen(catalogue::ServerSortOrder order) {
    state_->applySort(order);
    closePopOver();
}

void CountryListScreen::openFilterSheet() {
    // The sheet's callback holds the state weakly: an answer that comes after the state is gone
    // does nothing, and the sheet does not keep it alive.
    std::weak_ptr<CountryListState> weak = state_;
    // The sheet opens with the filter's present setting, read from the state at this moment.
    filter_ = FilterViewController::present(
        *this, state_->p2pFilterOn(),
        [weak](bool on) {
            if (auto state = weak.lock()) state->didChangeP2PFilter(on);
        },
        texts_);
}

void CountryListScreen::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    state_->appear();
}

void CountryListScreen::hideEvent(QHideEvent* event) {
    // Hiding this page does not hide a child of the window, so the popover has to be closed
    // explicitly.
    closePopOver();
    BaseViewController::hideEvent(event);
}

}  // namespace qox::locations

/*
 * Builds the city page and wires it in both directions: clicks and typing call into CityListState,
 * and the state's observables redraw the rows, search text, empty label, title and order in
 * return. A row is passed on by its index, so the page keeps no cities of its own. Showing the
 * page starts it over through appear(), and a filter on the top-level window tells the state when
 * that window becomes active.
 */
#include "ui/locations/city_list_screen.h"

#include "ui/kit/down_into_list.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/theme.h"
#include "ui/locations/back_header.h"
#include "ui/locations/list_rows.h"
#include "ui/locations/search_field_text.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::locations {

CityListScreen::CityListScreen(std::shared_ptr<CityListState> state,
                               std::shared_ptr<const kit::ConnectGate> gate,
                               platform::NotificationCenter& center, LocationTexts texts,
                               std::function<void()> goBack, QWidget* parent)
    : BaseViewController(std::move(gate), center, parent),
      state_(std::move(state)),
      texts_(std::move(texts)),
      goBack_(std::move(goBack)) {
    setObjectName(QStringLiteral("CitiesViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(12);

    const BackHeader header =
        makeBackHeader(this, QStringLiteral("citiesBack"), QStringLiteral("citiesTitle"));
    back_ = header.back;
    title_ = header.title;
    back_->setToolTip(texts_("cities.back"));
    layout->addLayout(header.layout);

    auto* bar = new QHBoxLayout;
    search_ = new kit::CustomSearchField(this);
    search_->setObjectName(QStringLiteral("citySearch"));
    search_->setPlaceholderText(texts_("search"));
    bar->addWidget(search_, 1);
    bar->addSpacing(12);
    sortGroup_ = new QButtonGroup(this);
    sortGroup_->setExclusive(true);
    // The tags become the button ids in the group: idClicked passes them to applySortOrder, and
    // sortButton and showSortOrder look buttons up by them.
    const std::pair<int, const char*> orders[] = {{0, "cities.sort.name"}, {1, "cities.sort.ping"}};
    for (const auto& [tag, key] : orders) {
        auto* button = new QPushButton(texts_(key), this);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        sortGroup_->addButton(button, tag);
        bar->addWidget(button);
    }
    layout->addLayout(bar);

    list_ = new kit::RowListView(this);
    list_->setObjectName(QStringLiteral("cityList"));
    kit::enterListOnDown(search_, list_);
    list_->rowDelegate()->setGridLines(true);
    layout->addWidget(list_, 1);
    // A child of the list that sits in no layout, so it can lie over the rows; its geometry has to
    // be set by hand before it is shown.
    lblCity_ = new QLabel(texts_("cities.empty"), list_);
    lblCity_->setObjectName(QStringLiteral("lblCity"));
    lblCity_->setAlignment(Qt::AlignCenter);
    lblCity_->hide();

    connect(back_, &QPushButton::clicked, this, [this] {
        if (goBack_) goBack_();
    });
    // textEdited reports the user's typing and not a setText, so writing the reduced text back
    // into the field does not start another search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_->searchTextChanged(text.toStdString());
        showSearchText(search_, state_->fieldText.get());
    });
    connect(sortGroup_, &QButtonGroup::idClicked, this,
            [this](int tag) { state_->applySortOrder(tag); });
    connect(list_, &kit::RowListView::rowChosen, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    connect(list_->rowDelegate(), &kit::RowDelegate::starClicked, this,
            [this](const QModelIndex& index) { state_->toggleFavorite(index.row()); });

    rows_ = state_->rows.observe([this](const auto& rows) { showRows(rows); });
    field_ = state_->fieldText.observe(
        [this](const std::string& text) { showSearchText(search_, text); });
    noMatch_ = state_->noMatchShown.observe([this](bool shown) {
        // Taken afresh on each change, because the list may have been resized since the label was
        // last placed.
        lblCity_->setGeometry(list_->viewport()->geometry());
        lblCity_->setVisible(shown);
    });
    name_ = state_->model().countryName.observe([this](const std::optional<std::string>& name) {
        title_->setText(QString::fromStdString(name.value_or(std::string())));
    });
    sort_ = state_->model().sortDescriptors.observe([this](const auto&) { showSortOrder(); });
    // The current rows, title and order are drawn once by hand. The search text and the empty
    // label can wait: appear() resets both when the page is shown.
    showRows(state_->rows.get());
    title_->setText(
        QString::fromStdString(state_->model().countryName.get().value_or(std::string())));
    showSortOrder();
}

CityListScreen::~CityListScreen() {
    // Null when no window was ever watched or when the window was destroyed first.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

// Null for a tag that has no button.
QPushButton* CityListScreen::sortButton(int tag) const {
    return qobject_cast<QPushButton*>(sortGroup_->button(tag));
}

void CityListScreen::showRows(const kit::ListRows& rows) {
    applyRows(*list_->rows(), rows);
}

void CityListScreen::showSortOrder() {
    // An exact match with the ping set means ping; any other order, an unknown one included,
    // lights the name button.
    const bool byPing =
        state_->model().sortDescriptors.get() == catalogue::ServerSort::cityPingSet();
    if (auto* button = sortGroup_->button(byPing ? 1 : 0)) button->setChecked(true);
    // A checked button looks barely pressed in the dark theme: the order in use is drawn in
    // the theme colour, as in the country list's sort popover.
    for (auto* button : sortGroup_->buttons()) {
        QPalette colors;  // only the text colour is set; the rest follows the theme
        if (button->isChecked())
            colors.setColor(QPalette::ButtonText, kit::Theme::named("ThemeColor"));
        button->setPalette(colors);
    }
}

void CityListScreen::chooseRow(int row) {
    // The highlight is dropped before the gate is asked, so a refused click leaves no row selected
    // either.
    list_->clearSelection();
    list_->setCurrentIndex({});
    if (!canUserConnect()) return;
    state_->connectRow(row);
}

void CityListScreen::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    QWidget* top = window();
    // The page may have moved to another window since it was last shown, so the filter moves with
    // it. When the page is itself the top-level window, no filter is installed.
    if (top != watchedWindow_ && top != this) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        watchedWindow_->installEventFilter(this);
    }
    state_->appear();
}

void CityListScreen::keyPressEvent(QKeyEvent* event) {
    // Escape goes back to the countries, as the back button does; a search field with text
    // takes the first Escape to empty itself.
    if (event->key() == Qt::Key_Escape && goBack_) {
        goBack_();
        return;
    }
    BaseViewController::keyPressEvent(event);
}

bool CityListScreen::eventFilter(QObject* watched, QEvent* event) {
    // A hidden page ignores the activation. The event is only observed here, and the base class
    // still decides whether it goes on.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate && isVisible()) {
        state_->windowActivated();
    }
    return BaseViewController::eventFilter(watched, event);
}

}  // namespace qox::locations

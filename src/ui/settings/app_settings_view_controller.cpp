/*
 * Lays out the application's settings as rows and hands each change to GeneralModel, the shared
 * theme, a notification or the update callback. build() makes the widgets once, and refresh()
 * later fills them from the stored values, at construction, at each show and after the preferences
 * were cleared. The download area stands apart: it follows UpdateModel's observable values, and
 * fading_ keeps those from disturbing the row while a cancelled download fades out. Handlers
 * listen to user actions only, so filling the controls from code never writes back to the model.
 */
#include "ui/settings/app_settings_view_controller.h"

#include "core/language_manager.h"
#include "platform/log.h"
#include "ui/kit/bind.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/theme.h"
#include "ui/settings/language_names.h"
#include "ui/settings/settings_rows.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qox::settings {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// model and update must not be null, since building and refreshing the page dereference both
// without a check.
AppSettingsViewController::AppSettingsViewController(
    std::shared_ptr<GeneralModel> model, SettingsTexts texts, std::string availableVersion,
    std::function<void()> checkForUpdate, std::shared_ptr<UpdateModel> update, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      texts_(std::move(texts)),
      availableVersion_(std::move(availableVersion)),
      checkForUpdate_(std::move(checkForUpdate)),
      update_(std::move(update)) {
    setObjectName(QStringLiteral("appSettingsPage"));
    // Comes before the observer and refresh(), which both reach through widget pointers that are
    // null until the rows are built.
    build();
    kit::GuiHop::observe(this, platform::NotificationCenter::defaultCenter(),
                         core::PreservedPreferences::kPreferencesRefreshed,
                         [this](const platform::Notification&) { resetControlsAfterClear(); });
    refresh();
}

void AppSettingsViewController::build() {
    SettingsRows rows(this);

    // The appearance row folds open to show the theme pop-up under its shown value; a click on
    // the value or its arrow folds it. The space below the row keeps what the open row takes,
    // so no row moves under the pointer.
    auto* foldButton = new QPushButton;
    foldButton->setObjectName(QStringLiteral("togglePreferencesView"));
    foldButton->setFlat(true);
    foldButton->setCursor(Qt::PointingHandCursor);
    auto* foldLine = new QHBoxLayout(foldButton);
    foldLine->setContentsMargins(8, 4, 8, 4);
    // A push button takes its size hint from its own text and icon, not from a layout inside it.
    // This constraint makes the layout set the button's minimum size, so both labels fit.
    foldLine->setSizeConstraint(QLayout::SetMinimumSize);
    selectedTheme_ = new QLabel(foldButton);
    selectedTheme_->setObjectName(QStringLiteral("lblSelectedTheme"));
    appearanceArrow_ = new QLabel(QStringLiteral("▾"), foldButton);
    appearanceArrow_->setObjectName(QStringLiteral("imgAppearanceArrow"));
    foldLine->addWidget(selectedTheme_);
    foldLine->addWidget(appearanceArrow_);
    themeDropDown_ = new QComboBox;
    themeDropDown_->setObjectName(QStringLiteral("themeDropDown"));
    // Each entry carries its tag as item data. The handlers and refresh() go through that data, so
    // the tag does not depend on the entry's position in the list.
    for (int tag = 0; tag < 3; ++tag) themeDropDown_->addItem(themeTitle(tag), tag);
    auto* fold = new QWidget;
    auto* foldColumn = new QVBoxLayout(fold);
    foldColumn->setContentsMargins(0, 0, 0, 0);
    foldColumn->setSpacing(kFoldSpacing);
    foldColumn->addWidget(foldButton, 0, Qt::AlignRight);
    foldColumn->addWidget(themeDropDown_, 0, Qt::AlignRight);
    appearanceRow_ =
        rows.add(QStringLiteral("viewAppearance"), texts_("settings.app.appearance"), fold);
    foldButton->setAccessibleName(texts_("settings.app.appearance"));
    themeDropDown_->setAccessibleName(texts_("settings.app.theme"));
    appearanceSpace_ = rows.addSpace();
    connect(foldButton, &QPushButton::clicked, this, [this] { togglePreferencesView(); });
    // activated comes from a choice by the user, not from setCurrentIndex(), so refresh() can
    // select an entry without storing, logging and applying the theme again.
    connect(themeDropDown_, &QComboBox::activated, this,
            [this](int index) { themeSelectionChanged(themeDropDown_->itemData(index).toInt()); });

    const auto language =
        rows.addValue(QStringLiteral("viewLanguage"), texts_("settings.general.language"),
                      QStringLiteral("languageName"), QStringLiteral("openLanguages"),
                      texts_("settings.general.change"));
    languageName_ = language.value;
    // The page holds no pointer to the languages panel; it only posts the request, and an observer
    // of the notification has to open the panel.
    connect(language.button, &QPushButton::clicked, this, [] {
        platform::NotificationCenter::defaultCenter().post(
            core::LanguageManager::kOpenLanguagesViewController);
    });

    launchOnStartUp_ =
        rows.addSwitch(QStringLiteral("btnLaunchOnStartUp"),
                       texts_("settings.general.launch.at.login"), {}, &launchOnStartUpStatus_);
    // The switch shows what the model returns, not what was clicked. If the login item refuses to
    // be enabled, setLaunchOnStartUp(true) gives false and the switch and its label go back to
    // off.
    connect(launchOnStartUp_, &QAbstractButton::clicked, this, [this](bool on) {
        setSwitch(launchOnStartUp_, launchOnStartUpStatus_, model_->setLaunchOnStartUp(on));
    });
    showNotification_ =
        rows.addSwitch(QStringLiteral("btnShowNotification"),
                       texts_("settings.general.notifications"), {}, &showNotificationStatus_);
    // Storing this preference reports no result, so the clicked value is shown as it is; the
    // update switch below works the same way.
    connect(showNotification_, &QAbstractButton::clicked, this, [this](bool on) {
        model_->preference().setAllowVPNNotifications(on);
        setSwitch(showNotification_, showNotificationStatus_, on);
    });
    autoUpdate_ = rows.addSwitch(QStringLiteral("btnAutoUpdate"),
                                 texts_("settings.general.auto.update"), {}, &autoUpdateStatus_);
    connect(autoUpdate_, &QAbstractButton::clicked, this, [this](bool on) {
        model_->preference().setAutomaticallyCheckForUpdate(on);
        setSwitch(autoUpdate_, autoUpdateStatus_, on);
    });

    auto* check = new QPushButton(texts_("settings.check.for.updates"));
    check->setObjectName(QStringLiteral("startDownload"));
    // The translated line holds "%@" where the version belongs, so each language can place it
    // where its grammar needs it.
    QString version = texts_("settings.app.version");
    // A long version ends in "…" at the row's width instead of widening the page.
    version.replace(QStringLiteral("%@"), q(kit::bounded(availableVersion_)));
    rows.addOneLine(QStringLiteral("viewAppVersion"), version, check);
    // The callback has to be set: calling an empty std::function throws std::bad_function_call.
    connect(check, &QPushButton::clicked, this, [this] { checkForUpdate_(); });
    buildDownloadArea(rows);

    auto* clear = new QPushButton(texts_("settings.clear.preferences.button"));
    clear->setObjectName(QStringLiteral("onClearPreferences"));
    rows.add(QStringLiteral("viewClearPreferences"), texts_("settings.clear.preferences"), clear,
             texts_("settings.clear.preferences.note"));
    connect(clear, &QPushButton::clicked, this, [this] { model_->clearPreferencesFromAppPage(); });
    // The pop-up, the space and the arrow all exist by now. isAppearanceOpened_ starts false, so
    // the row begins shut.
    showFold();
}

void AppSettingsViewController::buildDownloadArea(SettingsRows& rows) {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("viewDownloading"));
    auto* line = new QHBoxLayout(area);
    line->setContentsMargins(0, 0, 0, 0);
    downloadProgress_ = new QProgressBar(area);
    downloadProgress_->setObjectName(QStringLiteral("downloadProgress"));
    // The bar counts whole numbers, so the fraction is spread over a thousand steps to move
    // smoothly.
    downloadProgress_->setRange(0, 1000);
    downloadProgress_->setTextVisible(false);
    downloadProgress_->setMinimumWidth(160);
    // The row's card is the bar's own base colour: the empty part takes the switches' track.
    QPalette track = downloadProgress_->palette();
    track.setColor(QPalette::Base, kit::Theme::named("ToggleOffColor"));
    downloadProgress_->setPalette(track);
    timeRemaining_ = new QLabel(area);
    timeRemaining_->setObjectName(QStringLiteral("timeRemaining"));
    cancel_ = new QPushButton(texts_("cancel"), area);
    cancel_->setObjectName(QStringLiteral("cancelClicked"));
    line->addWidget(downloadProgress_, 1);
    line->addWidget(timeRemaining_);
    line->addWidget(cancel_);
    downloadRow_ =
        rows.add(QStringLiteral("downloading"), texts_("settings.app.update.downloading"), area);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelClicked(); });

    // The one update routine's values: the area follows the update window's download.
    UpdateModel* m = update_.get();
    // The fraction is limited to 0 to 1 before scaling, so a stray value cannot leave the bar's
    // range: 0.4375 gives 437, the rest being cut off, and 1.2 gives 1000.
    kit::bind<double>(m->downloadProgress, downloadProgress_, "value", [](const double& fraction) {
        return QVariant(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
    });
    kit::bind(m->timeRemaining, timeRemaining_, "text");
    // The observer may be called away from the GUI thread. AutoConnection runs the refresh at once
    // on this widget's own thread and queues it from another. The refresh reads the current value
    // instead of the one passed in, so a late queued call still shows the latest state.
    downloadSubscriptions_.push_back(m->downloading.observe([this](const bool&) {
        QMetaObject::invokeMethod(
            this, [this] { refreshDownloadArea(); }, Qt::AutoConnection);
    }));
    // Takes the state as it is now, so a page built in the middle of a download shows the area
    // straight away.
    refreshDownloadArea();
}

// During a fade the row belongs to the animation, and showing or hiding it here would cut the fade
// short. Outside one, Cancel is enabled again because cancelClicked() had switched it off.
void AppSettingsViewController::refreshDownloadArea() {
    if (fading_) return;
    downloadRow_->setVisible(update_->downloading.get());
    cancel_->setEnabled(true);
}

// The download runs on during the 300 ms fade and is cancelled only at its end. fading_ is set
// first, so a second call in that time does not start another animation.
void AppSettingsViewController::cancelClicked() {
    if (fading_) return;
    fading_ = true;
    cancel_->setEnabled(false);
    auto* effect = new QGraphicsOpacityEffect(downloadRow_);
    downloadRow_->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(300);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        downloadRow_->hide();
        // Removing the effect also deletes it, as the widget owns it, and gives the row its full
        // opacity back for the next download.
        downloadRow_->setGraphicsEffect(nullptr);
        // Cleared before the cancel, so that a change of the downloading value it sets off is not
        // dropped by refreshDownloadArea().
        fading_ = false;
        // Hidden until the next download starts: the cancelled one still reports its end.
        update_->cancelDownload();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppSettingsViewController::togglePreferencesView() {
    isAppearanceOpened_ = !isAppearanceOpened_;
    showFold();
}

// With a pop-up 26 high, the shut row leaves a space of 26 + 6 = 32. Open, the space is 0 and the
// pop-up with the column's spacing takes the same 32.
void AppSettingsViewController::showFold() {
    themeDropDown_->setVisible(isAppearanceOpened_);
    // The shut row leaves the pop-up's line below it empty, so the rows under it stay put.
    appearanceSpace_->setFixedHeight(
        isAppearanceOpened_ ? 0 : themeDropDown_->sizeHint().height() + kFoldSpacing);
    appearanceArrow_->setText(isAppearanceOpened_ ? QStringLiteral("▴") : QStringLiteral("▾"));
}

void AppSettingsViewController::setSwitch(kit::ToggleSwitch* toggle, QLabel* status, bool on) {
    toggle->setChecked(on);
    status->setText(texts_(on ? "on" : "off"));
}

// Only shows the stored values; it does not apply the theme. The model keeps the tag within 0 to
// 2, so findData() finds an entry. A language code without a known name leaves the label empty.
void AppSettingsViewController::refresh() {
    const int tag = model_->selectedThemeTag();
    themeDropDown_->setCurrentIndex(themeDropDown_->findData(tag));
    selectedTheme_->setText(themeTitle(tag));
    languageName_->setText(q(ownLanguageName(model_->currentLanguageCode()).value_or("")));
    auto& preference = model_->preference();
    setSwitch(launchOnStartUp_, launchOnStartUpStatus_, preference.launchOnStartUp());
    setSwitch(showNotification_, showNotificationStatus_, preference.allowVPNNotifications());
    setSwitch(autoUpdate_, autoUpdateStatus_, preference.automaticallyCheckForUpdate());
}

// The tag indexes kThemeTitles before any range check, so it must be 0, 1 or 2, as the pop-up's
// item data is. Choosing "Light" logs and stores tag 2, switches the look and then changes the
// shown value.
void AppSettingsViewController::themeSelectionChanged(int tag) {
    platform::Log::line("Selected item: " + std::string(kThemeTitles[tag]) +
                        ", Tag: " + std::to_string(tag));
    model_->setSelectedThemeTag(tag);
    applyTheme(tag);
    selectedTheme_->setText(themeTitle(tag));
}

void AppSettingsViewController::applyTheme(int tag) {
    // "System Default" is the application's own look, which is dark.
    static constexpr const char* kLines[] = {"System Default appearance applied.",
                                             "Dark appearance applied.",
                                             "Light appearance applied."};
    // Guards the index into kLines as well as the look: a tag of 5 is logged as unknown and the
    // current appearance stays.
    if (tag < 0 || tag > 2) {
        platform::Log::line("Unknown theme.");
        return;
    }
    kit::Theme::shared().setAppearance(tag == 2 ? kit::Theme::Appearance::Light
                                                : kit::Theme::Appearance::Dark);
    platform::Log::line(kLines[tag]);
}

// The model goes first because refresh() reads from it. The theme needs its own call, since
// resetting the stored tag does not change the look on screen.
void AppSettingsViewController::resetControlsAfterClear() {
    model_->resetAppSettingsAfterClear();
    applyTheme(0);
    refresh();
}

void AppSettingsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

}  // namespace qox::settings

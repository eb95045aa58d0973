/*
 * Builds the general settings page and keeps its controls in step with the stores behind
 * GeneralModel. build() creates the rows once and wires each control to a store or model call;
 * refresh() copies the stored values back, at construction, on each show and after a clear. The
 * handlers listen to clicked and activated, which Qt emits for the user's actions and not for
 * setChecked or setCurrentIndex, so a refresh writes nothing back through them. The rows that
 * depend on connect at launch are handled together in updateAutoConnectViews().
 */
#include "ui/settings/general_view_controller.h"

#include "core/language_manager.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/theme.h"
#include "ui/settings/language_names.h"
#include "ui/settings/languages_controller.h"
#include "ui/settings/location_picker.h"
#include "ui/settings/settings_rows.h"

#include <QDialog>
#include <QPushButton>

namespace qox::settings {

namespace {

// Matches by name, since nothing ties the numbers of the two enums together. The last return
// covers a cast int that is no enumerator, which counts as dark.
kit::Theme::Appearance themeAppearance(GeneralModel::Appearance appearance) {
    switch (appearance) {
        case GeneralModel::Appearance::system:
            return kit::Theme::Appearance::System;
        case GeneralModel::Appearance::light:
            return kit::Theme::Appearance::Light;
        case GeneralModel::Appearance::dark:
            return kit::Theme::Appearance::Dark;
    }
    return kit::Theme::Appearance::Dark;
}

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

GeneralViewController::GeneralViewController(std::shared_ptr<GeneralModel> model,
                                             std::vector<std::string> languageCodes,
                                             SettingsTexts texts, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      languageCodes_(std::move(languageCodes)),
      texts_(std::move(texts)) {
    setObjectName(QStringLiteral("generalPage"));
    build();
    // Registered after build(), because the handler ends in refresh(), which uses the control
    // pointers build() fills in.
    kit::GuiHop::observe(this, platform::NotificationCenter::defaultCenter(),
                         core::PreservedPreferences::kPreferencesRefreshed,
                         [this](const platform::Notification&) { resetControlsAfterClear(); });
    refresh();
}

void GeneralViewController::build() {
    SettingsRows rows(this);

    rows.addHeading(texts_("settings.general.title"));
    launchStartUp_ =
        rows.addSwitch(QStringLiteral("launchStartUp"), texts_("settings.general.launch.at.login"));
    // The switch has already flipped when clicked arrives, so the model's answer is written back:
    // a refused change from off to on answers false, and the switch returns to off.
    connect(launchStartUp_, &QAbstractButton::clicked, this, [this](bool on) {
        const bool shown = model_->setLaunchOnStartUp(on);
        launchStartUp_->setChecked(shown);
    });

    autoConnect_ =
        rows.addSwitch(QStringLiteral("autoConnect"), texts_("settings.general.connect.at.launch"));
    // Stored first, since updateAutoConnectViews() reads the value back to decide which rows are
    // visible.
    connect(autoConnect_, &QAbstractButton::clicked, this, [this](bool on) {
        model_->preference().setReconnectOnLaunch(on);
        updateAutoConnectViews();
    });
    protocolPopup_ = new QComboBox;
    protocolPopup_->setObjectName(QStringLiteral("protocolPopup"));
    // AutoSelect and Recommended share a title: the list offers it once, and picking it
    // stores AutoSelect as the first match.
    for (const auto& title : GeneralModel::autoConnectOptions()) {
        if (protocolPopup_->findText(qText(title)) < 0) protocolPopup_->addItem(qText(title));
    }
    automaticLocationRow_ = rows.add(QStringLiteral("automaticLocation"),
                                     texts_("settings.general.connect.to"), protocolPopup_);
    // The title goes to the model, not the index: with the shared title added once, the list is
    // shorter than the options and its positions need not match theirs.
    connect(protocolPopup_, &QComboBox::activated, this, [this](int index) {
        model_->setAutoConnectSelectedOption(protocolPopup_->itemText(index).toStdString());
        updateAutoConnectViews();
    });
    const auto location =
        rows.addValue(QStringLiteral("locationPopup"), texts_("settings.general.connect.location"),
                      QStringLiteral("autoConnectLocation"), QStringLiteral("changeLocation"),
                      texts_("settings.general.change"));
    locationRow_ = location.row;
    locationName_ = location.value;
    connect(location.button, &QPushButton::clicked, this, [this] { changeLocation(); });

    autoConnectAfterWake_ = rows.addSwitch(QStringLiteral("autoConnectAfterWake"),
                                           texts_("settings.general.connect.after.wake"));
    // This setter gives no answer, so the clicked position stands; the switches for drops,
    // notifications and updates work the same way.
    connect(autoConnectAfterWake_, &QAbstractButton::clicked, this,
            [this](bool on) { model_->preference().setAutoConnectFromSleep(on); });
    autoReconnect_ = rows.addSwitch(QStringLiteral("autoReconnectOnConnectionDrop"),
                                    texts_("settings.general.reconnect.after.drop"));
    connect(autoReconnect_, &QAbstractButton::clicked, this,
            [this](bool on) { model_->preference().setAutoReconnectOnConnectionDrop(on); });
    preventSleep_ =
        rows.addSwitch(QStringLiteral("preventSleep"), texts_("settings.general.prevent.sleep"),
                       texts_("settings.general.prevent.sleep.note"));
    // Can be refused like start at login, so the switch takes the position the model answers.
    connect(preventSleep_, &QAbstractButton::clicked, this,
            [this](bool on) { preventSleep_->setChecked(model_->setPreventSleep(on)); });
    showNotification_ = rows.addSwitch(QStringLiteral("showNotification"),
                                       texts_("settings.general.notifications"));
    connect(showNotification_, &QAbstractButton::clicked, this,
            [this](bool on) { model_->preference().setAllowVPNNotifications(on); });
    autoUpdate_ =
        rows.addSwitch(QStringLiteral("autoUpdate"), texts_("settings.general.auto.update"));
    connect(autoUpdate_, &QAbstractButton::clicked, this,
            [this](bool on) { model_->preference().setAutomaticallyCheckForUpdate(on); });

    rows.addHeading(texts_("settings.general.look.title"));
    appearancePopup_ = new QComboBox;
    appearancePopup_->setObjectName(QStringLiteral("appearancePopup"));
    // Each entry carries its enum value as item data, which the handler casts back and refresh()
    // searches for, so neither depends on the order or the titles.
    for (auto appearance : {GeneralModel::Appearance::system, GeneralModel::Appearance::light,
                            GeneralModel::Appearance::dark})
        appearancePopup_->addItem(qText(core::AppPreferences::title(appearance)),
                                  static_cast<int>(appearance));
    rows.add(QStringLiteral("appearance"), texts_("settings.general.appearance"), appearancePopup_);
    connect(appearancePopup_, &QComboBox::activated, this, [this](int index) {
        applyAppearance(
            static_cast<GeneralModel::Appearance>(appearancePopup_->itemData(index).toInt()));
    });

    const auto language =
        rows.addValue(QStringLiteral("language"), texts_("settings.general.language"),
                      QStringLiteral("selectedLanguageName"), QStringLiteral("changeLanguage"),
                      texts_("settings.general.change"));
    languageName_ = language.value;
    connect(language.button, &QPushButton::clicked, this, [this] { changeLanguageClicked(); });

    auto* clear = new QPushButton(texts_("settings.clear.preferences.button"));
    clear->setObjectName(QStringLiteral("clearPreferences"));
    rows.add(QStringLiteral("clearPreferences"), texts_("settings.clear.preferences"), clear,
             texts_("settings.clear.preferences.note"));
    // Only starts the clear, as the model may just warn or wait for an answer. The controls change
    // when kPreferencesRefreshed arrives and runs resetControlsAfterClear().
    connect(clear, &QPushButton::clicked, this, [this] { model_->clearPreferences(this); });
}

// Asks the model on each call, so a call after the sheet has stored a code gives the new name. A
// code with no known language gives an empty string and a blank label.
std::string GeneralViewController::currentLanguageName() const {
    return ownLanguageName(model_->currentLanguageCode()).value_or("");
}

void GeneralViewController::refresh() {
    refreshing_ = true;
    auto& preference = model_->preference();
    languageName_->setText(qText(currentLanguageName()));
    launchStartUp_->setChecked(preference.launchOnStartUp());
    autoUpdate_->setChecked(preference.automaticallyCheckForUpdate());
    autoConnect_->setChecked(preference.reconnectOnLaunch());
    autoConnectAfterWake_->setChecked(preference.autoConnectFromSleep());
    autoReconnect_->setChecked(preference.autoReconnectOnConnectionDrop());
    preventSleep_->setChecked(preference.preventSleep());
    showNotification_->setChecked(preference.allowVPNNotifications());
    // Turns the stored value into a list position: system was added first and is found at 0, light
    // at 1, dark at 2, whatever numbers the enum has.
    appearancePopup_->setCurrentIndex(
        appearancePopup_->findData(static_cast<int>(model_->appPreferences().appearance())));
    updateAutoConnectViews();
    refreshing_ = false;
}

// Sets both dependent rows from the store: with connect at launch off they are hidden, on with
// AutoSelect shows the option row alone, on with Location shows both.
void GeneralViewController::updateAutoConnectViews() {
    const bool on = model_->preference().reconnectOnLaunch();
    autoConnect_->setChecked(on);
    automaticLocationRow_->setVisible(on);
    // Must come before autoConnectLocation(): for Location with nothing stored, this call stores
    // the default, which the label below then shows.
    const auto option = model_->autoConnectSelectedOption();
    // Selecting by title lets a stored Recommended show as the entry it shares with AutoSelect,
    // without changing the store.
    protocolPopup_->setCurrentText(qText(core::PreservedPreferences::title(option)));
    const bool location = option == GeneralModel::AutoConnectVia::Location;
    locationRow_->setVisible(on && location);
    const auto server = model_->autoConnectLocation();
    locationName_->setText(server ? qText(server->name) : QString());
}

void GeneralViewController::autoConnectLocationChosen(const catalogue::Server& server) {
    model_->setAutoConnectLocation(server);
    updateAutoConnectViews();
}

void GeneralViewController::changeLocation() {
    openLocationPicker(
        this, [this](const catalogue::Server& server) { autoConnectLocationChosen(server); });
}

// The model call covers the stored value, the tracking and the notification; the kit's shared
// theme has its own enum and is set separately afterwards.
void GeneralViewController::applyAppearance(GeneralModel::Appearance appearance) {
    model_->setAppearance(appearance);
    kit::Theme::shared().setAppearance(themeAppearance(appearance));
}

// The name is taken before the sheet opens, because Change overwrites the stored code before
// finished is emitted. A click while a sheet still exists does nothing.
void GeneralViewController::changeLanguageClicked() {
    const std::string previous = currentLanguageName();
    if (!window() || languageSheet_) return;
    // An aliasing shared_ptr: it points at the preferences but shares ownership of the model,
    // whose services hold them, so they live as long as the picker does.
    auto picker = std::make_shared<LanguagePickerModel>(
        std::shared_ptr<core::AppPreferences>(model_, &model_->appPreferences()));
    languageSheet_ = new LanguagesController(picker, languageCodes_, texts_, window());
    // The sheet is deleted once closed and the QPointer turns null, which lets the next click open
    // a new one.
    languageSheet_->setAttribute(Qt::WA_DeleteOnClose);
    languageSheet_->setWindowModality(Qt::WindowModal);
    // Runs for Change and Cancel alike. After Change the new name comes from the code just stored,
    // say "English" before and "polski" now; after Cancel both names are read from the same code.
    connect(languageSheet_, &QDialog::finished, this, [this, previous](int response) {
        if (response == LanguagePickerModel::kChanged)
            languageName_->setText(qText(currentLanguageName()));
        model_->languageSheetDidEnd(response, previous, currentLanguageName(), this);
    });
    languageSheet_->open();
}

// The model resets its values first; refreshing before that would show the old ones.
void GeneralViewController::resetControlsAfterClear() {
    model_->resetGeneralAfterClear();
    refresh();
}

void GeneralViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The model may fall back to AutoSelect here; the popup is left alone, since the next showEvent()
// reads the store again.
void GeneralViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->pageDidDisappear();
}

}  // namespace qox::settings

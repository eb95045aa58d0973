// The preferences' pages, panels, sheet and window offscreen over real stores in a temp folder,
// grabbed in English and Polish to ui-grabs/settings/.
#include "../../support/null_tracking.h"
#include "core/analytics_client_tracking.h"
#include "kit_test_support.h"
#include "launch_fakes.h"
#include "platform/fakes.h"
#include "store_test_support.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/fakes.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"
#include "ui/settings/about_view_controller.h"
#include "ui/settings/app_settings_view_controller.h"
#include "ui/settings/general_view_controller.h"
#include "ui/settings/languages_controller.h"
#include "ui/settings/languages_view_controller.h"
#include "ui/settings/preferences1_view_controller.h"
#include "ui/settings/preferences_window_controller.h"
#include "ui/settings/settings_registration.h"
#include "ui/settings/settings_scenes.h"
#include "ui/settings/update_model.h"
#include "update_fakes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace qox::settings {
namespace {

using S = SettingsScenes;

// Members are initialised in declaration order, and several initialisers read stores_, so it has
// to stay the first member. What needs the localizer is built in SetUp instead. The scene
// factories capture this and read the members when a scene is made, so pages and windows must be
// gone before the fixture is.
class SettingsWidgetsTest : public ::testing::Test {
  protected:
    // The order counts: the localizer comes before the manager and the alert context that take it,
    // and the scenes are registered last, because registration copies localizer_ as it stands at
    // that moment.
    void SetUp() override {
        (void)stores_.defaults->set("UserPreferences.vpnUsername", "vpnuser");
        localizer_ = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR, stores_.folder));
        core::Localizer::setShared(localizer_);
        manager_ =
            std::make_shared<core::LanguageManager>(stores_.defaults, center(), localizer_, once_);
        alerts_.presenter = presenter_;
        alerts_.localizer = localizer_;
        alerts_.preservedPreferences = preference_;
        alerts_.vpn = vpn_;
        registerScenes();
    }
    // Closing the windows asks for their deletion, and the posted deferred deletes are then run by
    // hand, as no event loop does it here. That way the windows die while the scenes, the shared
    // localizer and the fixture's models still exist, and nothing leaks into the next test.
    void TearDown() override {
        PreferencesWindowController::closePreferencesWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kit::SceneRegistry::shared().clear();
        core::Localizer::setShared(nullptr);
    }
    static platform::NotificationCenter& center() {
        return platform::NotificationCenter::defaultCenter();
    }

    // Most services are lambdas that look at the fixture when a scene asks, so later changes to
    // the fakes reach them. The short version and the localizer are copied here instead; a test
    // that changes shortVersion_ must call this again before it makes its scene.
    void registerScenes() {
        SettingsSceneServices services;
        // A new Services is filled on each call, yet over the same preferences, login item and
        // power fake. A failure set on loginItem_ therefore reaches pages that were made earlier.
        services.general = [this] {
            GeneralModel::Services general;
            general.preference = preference_;
            general.appPreferences = appPreferences_;
            general.eventTracker = nullptr;
            general.loginItem = loginItem_;
            general.launcherBundleIdentifier = "com.qox.vpn.launcher";
            // Each caller gets a SleepAssertion of its own, all of them over the one power_ fake.
            general.sleepAssertion = std::make_shared<SleepAssertion>(power_);
            general.alerts = alerts_;
            return general;
        };
        services.appPreferences = [this] { return appPreferences_; };
        services.languages = [this] {
            return std::make_shared<LanguagesPageModel>(manager_, alerts_);
        };
        services.about.shortVersion = shortVersion_;
        services.about.checkForUpdate = [this] { ++updateChecks_; };
        services.about.workspace = workspace_;
        services.about.whatIsAVpnUrl = [] {
            return std::string("https://example.test/what-is-a-vpn/");
        };
        // The model is made on the first request and then handed to whoever asks again, so a test
        // that calls update_ directly drives the same download the page shows. Until a scene has
        // asked, update_ is null.
        services.update = [this] {
            if (!update_) update_ = makeUpdateModel();
            return update_;
        };
        // These two codes are the whole choice of languages: the language sheet's list is expected
        // to have two rows, with Polish in the second.
        services.languageCodes = {"en", "pl"};
        services.localizer = localizer_;
        registerSettingsScenes(std::move(services));
    }

    // The update window's routine over downloads the test finishes by hand.
    std::shared_ptr<UpdateModel> makeUpdateModel() {
        // The model works over recorders and fakes. The test keeps downloads_, workspace_ and
        // alerts_ on its side, and through them reports progress, ends a download and reads what
        // was shown.
        UpdateModel::Services s;
        s.preference = preference_;
        s.eventTracker = std::make_shared<core::EventTracker>(
            std::make_shared<core::AnalyticsClientTracking>(
                std::make_shared<platform::RecordingAnalyticsClient>()),
            stores_.defaults, "PRODUCTION", "GroupA", nullptr);
        s.engine = std::make_shared<launch::RecordingLaunchEngine>();
        s.downloads = downloads_;
        s.verifier = std::make_shared<WorkerPackageVerifier>("");
        s.applications = std::make_shared<platform::FakeDefaultApplications>();
        s.workspace = workspace_;
        s.alerts = alerts_;
        // Does nothing, so that a path that ends in quitting the application cannot end the test
        // process.
        s.quit = [] {};
        s.runningVersion = shortVersion_;
        s.defaultReleaseNote = "https://qox.test";
        return UpdateModel::create(std::move(s));
    }

    // Makes a registered scene and hands its ownership to the caller. If the scene is not a T, the
    // check fails with the scene's name and the result is null. T may be a base such as QWidget
    // when the test needs nothing more specific.
    template <typename T>
    std::unique_ptr<T> scene(const char* storyboard, const char* name) {
        auto* made = kit::SceneRegistry::shared().instantiate(storyboard, name);
        EXPECT_NE(dynamic_cast<T*>(made), nullptr) << name;
        return std::unique_ptr<T>(dynamic_cast<T*>(made));
    }

    // Saves the widget's picture and checks it is a drawn screen, not one flat colour.
    static void grab(QWidget& widget, const std::string& name, const std::string& language) {
        // The ASSERT below returns from this helper alone, so after a null image the calling test
        // carries on. The function has to return void for the ASSERT to compile.
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        // Nested layouts settle one level per pass: a row shown a moment ago needs several.
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        // Samples one pixel in seven both ways, which is enough to tell a drawn page from a blank
        // one: an image of 704 by 500 pixels gives 101 columns by 72 rows, or 7272 samples. They
        // must hold at least four different colours.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 3u) << name << " looks empty";
        // The file is called after the picture and the language, as in container-vpn-pl.png, so
        // two grabs with the same name and language overwrite each other.
        EXPECT_TRUE(image.save(QString::fromStdString(std::string(QOX_GRABS_DIR) + "/" + name +
                                                      "-" + language + ".png")));
    }
    // Looks the key up in the language set at the time of the call, so an expected text follows
    // the last setLanguage and must be fetched after it.
    QString text(const char* key) const { return QString::fromStdString(localizer_->string(key)); }

    // Comes first because the preferences below are built from its defaults, keychain and bundle;
    // being first, it is also destroyed last.
    core::store_test::StoreFixture stores_;
    std::shared_ptr<core::Localizer> localizer_;
    core::OnceTokens once_;
    std::shared_ptr<core::LanguageManager> manager_;
    std::shared_ptr<core::PreservedPreferences> preference_ =
        std::make_shared<core::PreservedPreferences>(stores_.defaults, stores_.user(), center());
    std::shared_ptr<core::AppPreferences> appPreferences_ = std::make_shared<core::AppPreferences>(
        stores_.defaults, stores_.appKeychain, center(), stores_.bundle);
    std::shared_ptr<platform::FakeLoginItem> loginItem_ =
        std::make_shared<platform::FakeLoginItem>();
    std::shared_ptr<platform::FakePowerAssertion> power_ =
        std::make_shared<platform::FakePowerAssertion>();
    // Keeps the alerts instead of showing them: tests read the last one, check that there were
    // none, or answer one by its button.
    std::shared_ptr<kit::RecordingAlertPresenter> presenter_ =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<kit::FakeVpnControls> vpn_ = std::make_shared<kit::FakeVpnControls>();
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    // Filled in SetUp rather than here, because it needs the localizer, which does not exist yet
    // when the members are initialised.
    kit::AlertContext alerts_;
    std::shared_ptr<ScriptedDownloads> downloads_ = std::make_shared<ScriptedDownloads>();
    // Null until the first scene asks for it through the factory in registerScenes, then the same
    // model for the rest of the test.
    std::shared_ptr<UpdateModel> update_;
    int updateChecks_ = 0;
    // Copied when the scenes are registered, so changing it alone has no effect on them.
    std::string shortVersion_ = "3.4.0";
};

// Every page, panel, sheet and the window, in both languages.
TEST_F(SettingsWidgetsTest, EveryPagePanelAndSheetIsGrabbedInBothLanguages) {
    // Both passes share the fixture's preferences, so whatever a pass switches on it has to switch
    // off again, or the second language would start from another state.
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        // The language is set before the scene is made, so everything in this pass is built under
        // it.
        ASSERT_TRUE(localizer_->setLanguage(language));
        auto container = scene<Preferences1ViewController>(S::kPreferences, S::kContainer);
        container->resize(704, 500);
        container->show();
        grab(*container, "container-vpn", language);
        container->switchSettingsPage();
        // Jumps to the end of the cross-fade, so the picture shows the settled page and not a
        // blend of two.
        container->finishAnimations();
        EXPECT_TRUE(container->findChild<QPushButton*>(QStringLiteral("openLanguages")));
        grab(*container, "container-app", language);
        container->openLanguages();
        container->finishAnimations();
        grab(*container, "languages-panel", language);
        // The loose container is destroyed before the window opens, so it no longer answers the
        // notifications that the window's pages may post.
        container.reset();

        QWidget source;
        // The callback gets the window as a plain QWidget and sets the tab by property name, so a
        // caller of the segue needs no knowledge of the window's class. The titles checked below
        // show that the property takes effect.
        auto* window =
            qobject_cast<PreferencesWindowController*>(kit::SegueRegistry::shared().perform(
                S::kSeguePreferences, &source,
                [](QWidget* destination) { destination->setProperty("selectedTab", 0); }));
        ASSERT_NE(window, nullptr);
        window->resize(700, 640);
        EXPECT_EQ(window->windowTitle(), text("settings.tab.general"));
        grab(*window, "window-general", language);
        window->setProperty("selectedTab", 3);
        EXPECT_EQ(window->windowTitle(), text("settings.tab.about"));
        // The expected text is made from the translated pattern by putting the version in place of
        // %@, so it holds whatever the word order of the language.
        EXPECT_EQ(
            window->findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
            text("settings.about.version").replace(QStringLiteral("%@"), QStringLiteral("3.4.0")));
        grab(*window, "window-about", language);

        window->setProperty("selectedTab", 0);
        auto* general = dynamic_cast<GeneralViewController*>(
            window->findChild<QWidget*>(QStringLiteral("generalPage")));
        ASSERT_NE(general, nullptr);
        // Connecting at launch to a location shows where, the United States until one is picked.
        general->findChild<kit::ToggleSwitch*>(QStringLiteral("autoConnect"))->click();
        auto* options = general->findChild<QComboBox*>(QStringLiteral("protocolPopup"));
        ASSERT_TRUE(options->isVisible());
        // The row is looked up by its translated title, not by a fixed number, so the test holds
        // in both languages.
        const int location = options->findText(text("general.specificlocation.title"));
        options->setCurrentIndex(location);
        // Qt sends activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand to make the page act on the new row.
        emit options->activated(location);
        EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("autoConnectLocation"))->text(),
                  QStringLiteral("United States"));
        grab(*window, "window-general-autoconnect", language);
        // The second click switches auto-connect off again, which must hide the popup and also
        // leaves the shared preference as the next pass expects it.
        general->findChild<kit::ToggleSwitch*>(QStringLiteral("autoConnect"))->click();
        EXPECT_FALSE(options->isVisible());

        general->changeLanguageClicked();
        ASSERT_NE(general->languageSheet(), nullptr);
        grab(*general->languageSheet(), "language-sheet", language);
        // Leaves the sheet without a choice, so the stored language stays as it was.
        general->languageSheet()->reject();
        // The segue brings an open preferences window forward instead of making a new one. Without
        // this close, and the deletes that finish it, the Polish pass would meet the English
        // window.
        PreferencesWindowController::closePreferencesWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A mouse click on a panel's Back (the protocols' and the languages' leave alike) leaves no
// keyboard ring behind: the focus goes back to the control that opened the panel, not on to the
// next control as a Tab press would.
TEST_F(SettingsWidgetsTest, APanelsBackClickedHandsTheFocusBackWithoutARing) {
    QWidget window;
    auto* entry = new QToolButton(&window);  // as the side bar's first entry
    entry->setFocusPolicy(Qt::StrongFocus);
    auto container = scene<Preferences1ViewController>(S::kPreferences, S::kContainer);
    auto* row = new QHBoxLayout(&window);
    row->addWidget(entry);
    // Adding the container to the layout makes it a child of window, though the unique_ptr still
    // owns it. This works because container is declared after window and so is destroyed first,
    // which takes it out of its parent; the other way round it would be deleted twice.
    row->addWidget(container.get());
    window.resize(760, 500);
    window.show();
    // Keyboard focus exists only in the active window, and hasFocus would stay false below without
    // this.
    QApplication::setActiveWindow(&window);
    // The page's entry that opens the panel, clicked.
    auto* open = new QPushButton(QStringLiteral("Change"), container->containerViewVPNSettings());
    container->containerViewVPNSettings()->layout()->addWidget(open);
    // The page is on screen already, and Qt does not show a child added to a visible parent right
    // away.
    open->show();
    // Early in the Tab order, so that the control after the panel's is the side bar's entry.
    QWidget::setTabOrder(container->customSegmentedControl(), open);
    // Puts the focus on the button before the panel opens; this is the control that must have it
    // again once the panel is shut.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(open->hasFocus());
    container->openLanguages();
    container->finishAnimations();
    // The offset is 0 when a panel is fully in view and 700 when it is slid out.
    ASSERT_EQ(container->constraintLanguageController(), 0);
    auto* back = container->languagesPanel()->findChild<QPushButton*>(QStringLiteral("onBack"));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->focusPolicy() & Qt::ClickFocus) << "a click focuses it, as on the desktop";
    QTest::mouseClick(back, Qt::LeftButton);
    // The events are run first, so that a slide they start exists by the time finishAnimations
    // brings it to its end.
    QCoreApplication::processEvents();
    container->finishAnimations();
    EXPECT_FALSE(container->languagesPanel()->isVisible());
    // When a focused widget is hidden, Qt moves the focus on to the next one in the Tab order,
    // which would be this entry. Focus here would mean that the panel was hidden before it gave
    // the focus back.
    EXPECT_FALSE(entry->hasFocus());
    EXPECT_TRUE(open->hasFocus());
    // Qt sets this attribute on a window when the focus moves by keyboard, and styles use it to
    // decide whether to draw the focus ring.
    EXPECT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
}

// The VPN page is in front at load; each switch cross-fades to the other page (the container
// toggles whatever section is named); the panels slide in and out on their notifications.
TEST_F(SettingsWidgetsTest, ContainerFadesBetweenPagesAndSlidesThePanels) {
    auto container = scene<Preferences1ViewController>(S::kPreferences, S::kContainer);
    container->resize(704, 500);
    container->show();
    // The name misleads at first: false means the VPN page is in front, true the application page.
    EXPECT_FALSE(container->isShowingFirstView());
    EXPECT_TRUE(container->containerViewVPNSettings()->isVisible());
    EXPECT_FALSE(container->containerViewAppSettings()->isVisible());

    // The rows run one after another on the same container, so each result depends on the one
    // before. Two posts with "app" go to the application page and back; an empty object and a
    // section that is a number change nothing; then "vpn" toggles as well, and so brings the
    // application page to the front.
    const struct {
        nlohmann::json info;
        bool appInFront;
    } steps[] = {
        {{{"section", "app"}}, true},
        {{{"section", "app"}}, false},  // the toggle ignores which section is asked for
        {nlohmann::json::object(), false},
        {{{"section", 7}}, false},
        {{{"section", "vpn"}}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.info.dump());
        // Posted on the default centre, which is where the container has to be listening.
        center().post(kit::CustomSegmentedControl::kSwitchNotification, {}, step.info);
        QCoreApplication::processEvents();
        container->finishAnimations();
        EXPECT_EQ(container->isShowingFirstView(), step.appInFront);
        EXPECT_EQ(container->containerViewAppSettings()->isVisible(), step.appInFront);
        EXPECT_EQ(container->containerViewVPNSettings()->isVisible(), !step.appInFront);
    }

    // Each row gives both offsets after its notification and starts where the row above ended.
    // Opening the protocols leaves the languages panel at 0, so both can be in at once, and
    // dismissing one leaves the other where it is.
    const struct {
        const char* name;
        int languages;
        int protocols;
    } slides[] = {
        {"openLanguagesViewController", 0, 700},
        {"openProtocolsViewController", 0, 0},
        {"dismissLanguagesViewController", 700, 0},
        {"dismissProtocolsViewController", 700, 700},
    };
    for (const auto& slide : slides) {
        SCOPED_TRACE(slide.name);
        center().post(slide.name);
        QCoreApplication::processEvents();
        container->finishAnimations();
        EXPECT_EQ(container->constraintLanguageController(), slide.languages);
        EXPECT_EQ(container->constraintProtocolsController(), slide.protocols);
        // A panel that has slid out is hidden as well as moved, so its controls cannot be reached
        // by Tab.
        EXPECT_EQ(container->languagesPanel()->isVisible(), slide.languages == 0);
        EXPECT_EQ(container->languagesPanel()->x(), slide.languages);
    }
    // The languages panel's back button closes it.
    container->openLanguages();
    container->finishAnimations();
    QTest::mouseClick(container->findChild<QPushButton*>(QStringLiteral("onBack")), Qt::LeftButton);
    QCoreApplication::processEvents();
    container->finishAnimations();
    EXPECT_EQ(container->constraintLanguageController(), 700);
}

// One window: the segues pick its tab, a later one brings the same window forward; the
// protocols tab's dot follows the extension statuses; sign-out closes only this window.
TEST_F(SettingsWidgetsTest, OneWindowOnTheSeguesTabWithTheProtocolsDot) {
    QWidget main;
    main.show();
    // The registry is shared by the whole process while main is a local, so main has to be taken
    // out again before the test returns.
    kit::WindowRegistry::shared().add(&main);
    auto& segues = kit::SegueRegistry::shared();
    // A QPointer turns null when its widget is deleted, which is how the end of the test can tell
    // a destroyed window from a hidden one.
    QPointer<PreferencesWindowController> window = qobject_cast<PreferencesWindowController*>(
        segues.perform(S::kSeguePreferences, &main,
                       [](QWidget* destination) { destination->setProperty("selectedTab", 1); }));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->selectedTab(), 1);
    EXPECT_EQ(window->windowTitle(), text("settings.tab.protocols"));
    EXPECT_TRUE(window->isVisible());
    // This is another segue identifier than the first one, and it must still lead to the same
    // window.
    auto* again = segues.perform(S::kPreferencesSegue, &main, [](QWidget* destination) {
        destination->setProperty("selectedTab", 2);
    });
    EXPECT_EQ(again, window.data());
    EXPECT_EQ(window->selectedTab(), 2);

    auto* tabs = window->contentViewController();
    // The dot goes out when both statuses are 1. It is there at the start, stays when WireGuard
    // alone reaches 1, goes when OpenVPN does too, and returns as soon as WireGuard moves to 4
    // although OpenVPN is still at 1.
    EXPECT_TRUE(tabs->protocolsTabHasDot());
    appPreferences_->setWgSystemExtensionStatus(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tabs->protocolsTabHasDot());
    appPreferences_->setOpenVPNSystemExtensionStatus(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tabs->protocolsTabHasDot());
    appPreferences_->setWgSystemExtensionStatus(4);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tabs->protocolsTabHasDot());

    // The window keeps its top-left corner when a tab gives it another size.
    window->move(40, 30);
    window->resize(900, 700);
    // The window is on tab 2 at this point, so going to 3 and back makes two real switches.
    window->setSelectedTab(3);
    window->setSelectedTab(2);
    EXPECT_EQ(window->pos(), QPoint(40, 30));
    EXPECT_EQ(window->size(), QSize(900, 700));

    PreferencesWindowController::closePreferencesWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Null here proves that the window was deleted and not merely closed.
    EXPECT_FALSE(window);
    EXPECT_TRUE(main.isVisible());
    kit::WindowRegistry::shared().remove(&main);
}

// Escape closes the window from any tab, wherever the focus is in it, as a real key press
// reaches it; the main window stays.
TEST_F(SettingsWidgetsTest, EscapeClosesThePreferencesWindow) {
    QWidget main;
    main.show();
    kit::WindowRegistry::shared().add(&main);
    // Escape destroys the window, so the segue makes a new one for each tab.
    for (const int tab : {0, 1, 2, 3}) {
        SCOPED_TRACE(tab);
        QPointer<PreferencesWindowController> window =
            qobject_cast<PreferencesWindowController*>(kit::SegueRegistry::shared().perform(
                S::kSeguePreferences, &main,
                [tab](QWidget* destination) { destination->setProperty("selectedTab", tab); }));
        ASSERT_TRUE(window);
        window->activateWindow();
        // Qt reports no focus widget until the window is active, so the focus cannot be read
        // before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
        QWidget* focus = QApplication::focusWidget();
        // isAncestorOf is false for the window itself, so the focus must be on a control inside
        // it. The key is sent there, and has to travel up to the window from that control.
        ASSERT_TRUE(focus != nullptr && window->isAncestorOf(focus));
        // The class name is read before the key press, because the focused widget dies with the
        // window and could not be asked afterwards.
        const QString focused = QString::fromLatin1(focus->metaObject()->className());
        QTest::keyClick(focus, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << "still open with the focus on " << focused.toStdString();
    }
    EXPECT_TRUE(main.isVisible());
    kit::WindowRegistry::shared().remove(&main);
}

// The window first shows centred over the main window (else on its screen), inside the
// screen's free area, in one size that holds every tab; switching tabs keeps that size.
TEST_F(SettingsWidgetsTest, WindowOpensOverTheMainWindowInOneSizeForEveryTab) {
    // The free area leaves out what the desktop keeps for itself, such as a task bar or menu bar.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The main window is 760 by 500, so moving its corner to the centre less (380, 250) centres
    // it. In the second case just about 120 by 80 of it is on the screen; a window centred over it
    // would stick out, so it must be pushed inside and its centre is not checked.
    const struct {
        const char* name;
        std::optional<QPoint> mainAt;  // none: no main window shown
        bool centred;                  // on the main window's or the screen's centre
    } cases[] = {
        {"over the main window", area.center() - QPoint(380, 250), true},
        {"main window at the bottom-right corner", area.bottomRight() - QPoint(120, 80), false},
        {"no main window", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget main;
        main.resize(760, 500);
        if (c.mainAt) {
            main.move(*c.mainAt);
            main.show();
            kit::WindowRegistry::shared().add(&main);
        }
        // No callback is passed, so the window opens on the tab it chooses by itself.
        auto* window = qobject_cast<PreferencesWindowController*>(
            kit::SegueRegistry::shared().perform(S::kSeguePreferences, &main, {}));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        QCoreApplication::processEvents();
        // The frame is measured with its title bar and borders, since those must fit on the screen
        // too.
        const QRect placed = window->frameGeometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        const QPoint wanted = c.mainAt ? main.geometry().center() : area.center();
        // The frame, unknown before the first show, may shift it by its margins.
        if (c.centred) {
            // manhattanLength adds the two distances: 3 across and 5 down makes 8 and passes, 5
            // and 4 makes 9 and fails.
            EXPECT_LE((window->geometry().center() - wanted).manhattanLength(), 8);
        }
        const QSize size = window->size();
        // The first tab comes last, so that it too is measured after a switch.
        for (int tab : {1, 2, 3, 0}) {
            window->setSelectedTab(tab);
            QCoreApplication::processEvents();
            EXPECT_EQ(window->size(), size) << tab;
            QWidget* page = window->contentViewController()->currentWidget();
            // The common size must also be large enough: a page smaller than its own minimum hint
            // would have its contents squeezed or cut.
            const QSize least = page->minimumSizeHint();
            EXPECT_TRUE(least.width() <= page->width() && least.height() <= page->height()) << tab;
        }
        PreferencesWindowController::closePreferencesWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // main is destroyed at the end of this pass, so the registry must let go of it first.
        kit::WindowRegistry::shared().remove(&main);
    }
}

// The general page's switches: a refused autostart entry leaves the switch where it was; the
// language sheet's Change stores the language and asks to restart.
TEST_F(SettingsWidgetsTest, GeneralPageRevertsARefusedSwitchAndChangesLanguageThroughTheSheet) {
    // Set before the page is made, so the switch starts in the off position.
    preference_->setLaunchOnStartUp(false);
    auto page = scene<GeneralViewController>(S::kGeneral, S::kGeneralScene);
    page->resize(640, 560);
    page->show();
    auto* launch = page->findChild<kit::ToggleSwitch*>(QStringLiteral("launchStartUp"));
    ASSERT_NE(launch, nullptr);
    EXPECT_FALSE(launch->isChecked());
    // The fake login item refuses with this error until it is reset. The click must then leave
    // both the switch and the stored preference off and raise a critical alert.
    loginItem_->failure = Error{"LoginItem", 3, "read-only"};
    launch->click();
    EXPECT_FALSE(launch->isChecked());
    EXPECT_FALSE(preference_->launchOnStartUp());
    EXPECT_EQ(presenter_->last().style, kit::AlertStyle::Critical);
    // With the failure gone the same click goes through, which shows that the refusal left the
    // switch usable.
    loginItem_->failure.reset();
    launch->click();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_TRUE(preference_->launchOnStartUp());

    page->changeLanguageClicked();
    auto* sheet = page->languageSheet();
    ASSERT_NE(sheet, nullptr);
    auto* change = sheet->findChild<QPushButton*>(QStringLiteral("changeButton"));
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("languageList"));
    ASSERT_EQ(list->count(), 2);
    // A row shows the language's name in the current language, then its name in itself.
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Polish - polski"));
    // Change stays disabled until a row is picked, so the sheet cannot be confirmed without a
    // choice.
    EXPECT_FALSE(change->isEnabled());
    list->setCurrentRow(1);
    EXPECT_TRUE(change->isEnabled());
    change->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(appPreferences_->preferredLanguageCode(), "pl");
    // The message is compared by its key and not by its translated text, so the check does not
    // depend on the language.
    EXPECT_EQ(presenter_->last().message.value, "setting.change.language.alert.title");
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("selectedLanguageName"))->text(),
              QStringLiteral("polski"));
}

// The four auto-connect options have three titles; each shows once, in order.
TEST_F(SettingsWidgetsTest, GeneralPageOffersEachAutoConnectOptionOnce) {
    // Both preferences are set before the page is made, so it has to show them from the start.
    preference_->setReconnectOnLaunch(true);
    preference_->setAutoConnectVia(core::PreservedPreferences::AutoConnectVia::LastConnected);
    auto page = scene<GeneralViewController>(S::kGeneral, S::kGeneralScene);
    page->show();
    auto* options = page->findChild<QComboBox*>(QStringLiteral("protocolPopup"));
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->count(), 3);
    EXPECT_EQ(options->itemText(0), text("general.recommendedlocation.title"));
    EXPECT_EQ(options->itemText(1), text("general.recentlyconnectedlocation.title"));
    EXPECT_EQ(options->itemText(2), text("general.specificlocation.title"));
    // LastConnected belongs to the second title, hence row 1.
    EXPECT_EQ(options->currentIndex(), 1);

    options->setCurrentIndex(0);
    // The page stores the choice on activated, which setCurrentIndex does not send.
    emit options->activated(0);
    EXPECT_EQ(preference_->autoConnectVia(),
              core::PreservedPreferences::AutoConnectVia::AutoSelect);
}

// A version of 10 KB (a damaged bundle) is cut: neither the about tab nor the application page
// grows wider than the preferences window gives them.
TEST_F(SettingsWidgetsTest, AHugeVersionDoesNotWidenThePages) {
    // The scenes hold a copy of the version, so they are registered again to pick up the long one.
    shortVersion_ = std::string(10'000, '9');
    registerScenes();
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer_->setLanguage(language));
        auto about = scene<AboutViewController>(S::kAbout, S::kAboutScene);
        auto app = scene<AppSettingsViewController>(S::kPreferences, S::kAppSettings);
        // The casts give both pointers one type, which the braced list needs to be looped over.
        for (QWidget* page :
             {static_cast<QWidget*>(about.get()), static_cast<QWidget*>(app.get())}) {
            page->resize(640, 500);
            page->show();
            QCoreApplication::processEvents();
            EXPECT_LT(page->minimumSizeHint().width(), 640) << page->objectName().toStdString();
            // A layout does not let its window be narrower than the contents need, so a label that
            // asked for more would leave the page wider than the 640 it was given.
            EXPECT_EQ(page->width(), 640);
        }
        // The application page's rows sit in a scroll area that never scrolls sideways: a row
        // wider than it would be cut off, controls and all.
        auto* scroll = app->findChild<QScrollArea*>(QStringLiteral("scrollView"));
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        auto* check = app->findChild<QPushButton*>(QStringLiteral("startDownload"));
        ASSERT_NE(check, nullptr);
        // Maps the button's right edge into the page's coordinates, where it must not lie beyond
        // the page's own width.
        EXPECT_LE(check->mapTo(app.get(), QPoint(check->width(), 0)).x(), app->width());
        const QString shown = about->findChild<QLabel*>(QStringLiteral("versionLabel"))->text();
        // The cut comes after 64 characters: 64 nines followed by the ellipsis must be there, and
        // a run of 65 must not.
        EXPECT_TRUE(shown.contains(QString(64, QLatin1Char('9')) + QStringLiteral("…")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString(65, QLatin1Char('9'))));
        grab(*about, "about-huge-version", language);
        grab(*app, "app-huge-version", language);
    }
}

// The application page: "System Default" and "Dark" keep the app dark, only "Light" lightens
// it; each switch's label reads on or off with it; a reset puts everything back on.
TEST_F(SettingsWidgetsTest, ApplicationPageThemesSwitchLabelsAndReset) {
    kit::test::ScopedManualMainQueue queue;
    auto page = scene<AppSettingsViewController>(S::kPreferences, S::kAppSettings);
    page->resize(640, 560);
    page->show();
    auto* themes = page->findChild<QComboBox*>(QStringLiteral("themeDropDown"));
    ASSERT_NE(themes, nullptr);
    ASSERT_EQ(themes->count(), 3);
    EXPECT_FALSE(page->isAppearanceOpened());
    page->togglePreferencesView();
    EXPECT_TRUE(page->isAppearanceOpened());
    EXPECT_TRUE(themes->isVisible());
    // The row number in the popup is also the tag that is stored. Light stands before each of the
    // two dark choices, so both have something to change; starting from dark, they would pass
    // without doing anything.
    const struct {
        int tag;
        const char* title;
        kit::Theme::Appearance appearance;
    } themeCases[] = {{2, "Light", kit::Theme::Appearance::Light},
                      {1, "Dark", kit::Theme::Appearance::Dark},
                      {2, "Light", kit::Theme::Appearance::Light},
                      {0, "System Default", kit::Theme::Appearance::Dark}};
    for (const auto& c : themeCases) {
        SCOPED_TRACE(c.title);
        themes->setCurrentIndex(c.tag);
        emit themes->activated(c.tag);
        EXPECT_EQ(themes->itemText(c.tag), QString::fromLatin1(c.title));
        EXPECT_EQ(kit::Theme::shared().appearance(), c.appearance);
        EXPECT_EQ(stores_.defaults->integerForKey(GeneralModel::kSelectedThemeTagKey), c.tag);
    }
    {
        // In Polish the same tags carry Polish titles.
        ASSERT_TRUE(localizer_->setLanguage("pl"));
        // A second page is made under Polish, while the first one stays open with its English
        // texts.
        auto polish = scene<AppSettingsViewController>(S::kPreferences, S::kAppSettings);
        auto* polishThemes = polish->findChild<QComboBox*>(QStringLiteral("themeDropDown"));
        QStringList titles;
        for (int tag = 0; tag < polishThemes->count(); ++tag) titles << polishThemes->itemText(tag);
        // The titles are gathered in tag order, so this also checks that the tags keep their
        // meaning: 0 system, 1 dark, 2 light.
        EXPECT_EQ(titles, (QStringList{"Systemowy", "Ciemny", "Jasny"}));
        // The last theme case stored tag 0, and the new page has to read it back.
        EXPECT_EQ(polish->findChild<QLabel*>(QStringLiteral("lblSelectedTheme"))->text(),
                  QStringLiteral("Systemowy"));
        // Back to English, because the checks below compare the first page's labels with texts
        // looked up in the current language.
        ASSERT_TRUE(localizer_->setLanguage("en"));
    }

    auto* notifications =
        page->findChild<kit::ToggleSwitch*>(QStringLiteral("btnShowNotification"));
    auto* status = page->findChild<QLabel*>(QStringLiteral("btnShowNotificationStatus"));
    ASSERT_TRUE(notifications && status);
    EXPECT_EQ(status->text(), text("on"));
    notifications->click();
    EXPECT_FALSE(preference_->allowVPNNotifications());
    EXPECT_EQ(status->text(), text("off"));
    // Here the switch starts on, so the refused click is an attempt to switch it off. The switch,
    // its label and the stored preference must all still say on.
    loginItem_->failure = Error{"LoginItem", 3, "read-only"};
    auto* launch = page->findChild<kit::ToggleSwitch*>(QStringLiteral("btnLaunchOnStartUp"));
    auto* launchStatus = page->findChild<QLabel*>(QStringLiteral("btnLaunchOnStartUpStatus"));
    launch->click();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_EQ(launchStatus->text(), text("on"));
    EXPECT_TRUE(preference_->launchOnStartUp());

    // Clearing asks through the popup manager; its first button resets, and the page follows.
    themes->setCurrentIndex(2);
    emit themes->activated(2);
    page->findChild<QPushButton*>(QStringLiteral("onClearPreferences"))->click();
    // Fails if there is no alert to answer, so it also proves that the click asked before it
    // cleared anything.
    ASSERT_TRUE(presenter_->answer(kit::AlertSpec::kFirstButton));
    // The open page takes up the reset while events run; the switch's label and the popup are read
    // after that.
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text(), text("on"));
    EXPECT_EQ(themes->currentIndex(), 0);
    EXPECT_EQ(kit::Theme::shared().appearance(), kit::Theme::Appearance::Dark);
    EXPECT_TRUE(preference_->automaticProtocol());
    queue.drain();
}

// The application page shows the update window's own download while it runs; its Cancel fades
// the area out and cancels that very download, which then ends without a word.
TEST_F(SettingsWidgetsTest, ApplicationPageShowsAndCancelsTheRunningDownload) {
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer_->setLanguage(language));
        // In the first pass, making the page is what creates update_, so this must come before
        // installUpdate. The second pass gets the same model, with its first download ended.
        auto page = scene<AppSettingsViewController>(S::kPreferences, S::kAppSettings);
        page->resize(640, 600);
        page->show();
        auto* area = page->findChild<QWidget*>(QStringLiteral("downloadingRow"));
        ASSERT_NE(area, nullptr);
        EXPECT_FALSE(area->isVisible());

        update_->installUpdate();
        QCoreApplication::processEvents();
        ASSERT_TRUE(area->isVisible());
        // The bar counts in thousandths, so a share of 0.4 has to read 400.
        downloads_->packageProgress(0.4, 75);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->findChild<QProgressBar*>(QStringLiteral("downloadProgress"))->value(), 400);
        // The expected text comes from the model's own remainingText, so this checks that the page
        // shows it and not how it is worded.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("timeRemaining"))->text(),
                  QString::fromStdString(UpdateModel::remainingText(75, *localizer_).value()));
        grab(*page, "app-downloading", language);

        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("cancelClicked")),
                          Qt::LeftButton);
        // The area fades out over time, so the test waits for it to be hidden instead of checking
        // at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !area->isVisible(); }));
        ASSERT_FALSE(downloads_->cancelled.empty());
        // The identifier ends in the number of downloads started so far, so after the first start
        // it must be package-1. This ties the cancel to the latest download.
        EXPECT_EQ(downloads_->cancelled.back(), "package-" + std::to_string(downloads_->started));
        EXPECT_FALSE(preference_->isInstallNow());
        // The fake does not end a download by itself. The test sends the error that the platform's
        // URL loading gives for a cancelled request, and the model must take it as an end and not
        // as a failure to report.
        downloads_->packageDone(Error{"NSURLErrorDomain", -999, "cancelled"});
        QCoreApplication::processEvents();
        EXPECT_FALSE(update_->downloading.get());
        EXPECT_FALSE(area->isVisible());
        // The list is not cleared between the languages, so in the second pass it covers both.
        EXPECT_TRUE(presenter_->shown.empty());
        grab(*page, "app-download-cancelled", language);
    }
}

// The appearance row opens on a click on its shown value, and opening or shutting it moves
// no row below: what sat under the pointer stays there.
TEST_F(SettingsWidgetsTest, AppearanceValueOpensTheRowWithoutMovingTheRowsBelow) {
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer_->setLanguage(language));
        auto page = scene<AppSettingsViewController>(S::kPreferences, S::kAppSettings);
        page->resize(640, 560);
        page->show();
        QCoreApplication::processEvents();
        // Gives a widget's top-left corner in the page's coordinates, after several event passes
        // so that nested layouts have settled. A name that is not found fails the check and gives
        // the origin.
        const auto placeOf = [&page](const char* name) {
            auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_NE(widget, nullptr) << name;
            for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
            return widget ? widget->mapTo(page.get(), QPoint()) : QPoint();
        };
        const char* below[] = {"openLanguages", "btnLaunchOnStartUp", "startDownload",
                               "onClearPreferences"};
        // The places are taken while the row is shut and compared twice, once with it open and
        // once after it is shut again.
        std::vector<QPoint> shut;
        for (const char* name : below) shut.push_back(placeOf(name));
        auto* value = page->findChild<QLabel*>(QStringLiteral("lblSelectedTheme"));
        auto* themes = page->findChild<QComboBox*>(QStringLiteral("themeDropDown"));
        ASSERT_TRUE(value && themes);
        EXPECT_FALSE(themes->isVisible());
        // The click lands on the value's text, as a user aims at it.
        auto* fold = page->findChild<QPushButton*>(QStringLiteral("togglePreferencesView"));
        // The click goes to the button, while the point is in the coordinates of the label's
        // parent. The two agree as long as the label sits directly inside the button; if the label
        // is moved elsewhere, this point must be mapped.
        QTest::mouseClick(fold, Qt::LeftButton, {}, value->geometry().center());
        EXPECT_TRUE(page->isAppearanceOpened());
        EXPECT_TRUE(themes->isVisible());
        for (std::size_t i = 0; i < shut.size(); ++i)
            EXPECT_EQ(placeOf(below[i]), shut[i]) << below[i];
        grab(*page, "app-appearance-open", language);
        QTest::mouseClick(fold, Qt::LeftButton, {}, value->geometry().center());
        EXPECT_FALSE(page->isAppearanceOpened());
        EXPECT_FALSE(themes->isVisible());
        for (std::size_t i = 0; i < shut.size(); ++i)
            EXPECT_EQ(placeOf(below[i]), shut[i]) << below[i];
        grab(*page, "app-appearance-shut", language);
    }
    ASSERT_TRUE(localizer_->setLanguage("en"));
}

// The about page: the running version, the one update check, the explanatory page in the
// browser, and back to the dashboard.
TEST_F(SettingsWidgetsTest, AboutPageActions) {
    auto page = scene<QWidget>(S::kAbout, S::kAboutScene);
    // Declared before the observer, whose lambda holds a reference to it, so it outlives the
    // observer.
    std::vector<std::any> shown;
    // The observer is removed when it goes out of scope, so it does not stay on the shared centre
    // after the test.
    auto observer = center().addScopedObserver(
        kit::AppMainViewController::kAppShowController,
        [&](const platform::Notification& note) { shown.push_back(note.object); });
    page->findChild<QPushButton*>(QStringLiteral("checkForUpdate"))->click();
    page->findChild<QPushButton*>(QStringLiteral("readmoreBtn"))->click();
    page->findChild<QPushButton*>(QStringLiteral("bacAction"))->click();
    EXPECT_EQ(updateChecks_, 1);
    // The whole list is compared, so a second page opened by one of the other buttons would fail
    // here too.
    EXPECT_EQ(workspace_->openedUrls,
              std::vector<std::string>{"https://example.test/what-is-a-vpn/"});
    ASSERT_EQ(shown.size(), 1u);
    // The tab travels as the notification's object in a std::any, and the cast throws, failing the
    // test, if another type was posted.
    EXPECT_EQ(std::any_cast<kit::AppMainViewController::Tab>(shown[0]),
              kit::AppMainViewController::Tab::Dashboard);
}

}  // namespace
}  // namespace qox::settings

#include "ui/settings/update_view_controller.h"

#include "core/analytics_client_tracking.h"
#include "launch_fakes.h"
#include "platform/fakes.h"
#include "store_test_support.h"
#include "ui/kit/fakes.h"
#include "update_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace qox::settings {
namespace {

// The update window offscreen in each state and both languages; PNGs in ui-grabs/settings/.
class UpdateWidgetTest : public ::testing::TestWithParam<const char*> {
  protected:
    UpdateWidgetTest() {
        EXPECT_TRUE(localizer->setLanguage(GetParam()).ok());
        alerts.presenter = std::make_shared<kit::RecordingAlertPresenter>();
        alerts.localizer = localizer;
        alerts.center = &stores.center;
        UpdateModel::Services s;
        s.preference = std::make_shared<core::PreservedPreferences>(stores.preserved());
        s.eventTracker = std::make_shared<core::EventTracker>(
            std::make_shared<core::AnalyticsClientTracking>(
                std::make_shared<platform::RecordingAnalyticsClient>()),
            stores.defaults, "PRODUCTION", "GroupA", nullptr);
        s.engine = std::make_shared<launch::RecordingLaunchEngine>();
        s.downloads = downloads;
        s.verifier = std::make_shared<WorkerPackageVerifier>("");
        s.applications = std::make_shared<platform::FakeDefaultApplications>();
        s.workspace = std::make_shared<platform::FakeWorkspace>();
        s.alerts = alerts;
        s.quit = [] {};
        s.runningVersion = "2.5.0";
        s.defaultReleaseNote = "https://qox.test";
        s.center = &stores.center;
        // A stand-in page: the web module is not part of this test.
        auto page = [this](QWidget* parent) -> QWidget* {
            auto* notes = new QLabel(QStringLiteral("QoxVPN 9.0.0\n\n• Faster connections\n"
                                                    "• Polish translation updates"),
                                     parent);
            notes->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            notes->setMargin(16);
            pages.push_back(notes);
            return notes;
        };
        view = std::make_unique<UpdateViewController>(UpdateModel::create(std::move(s)),
                                                      SettingsTexts(localizer), page);
        view->resize(UpdateViewController::kWidth, UpdateViewController::kHeight);
        view->setProperty("availableVersion", QStringLiteral("9.0.0"));
        view->setProperty("releaseNote", QStringLiteral("https://qox.test/notes/9.0.0"));
        view->show();
        QApplication::processEvents();
    }

    template <typename T>
    T* child(const char* name) const {
        auto* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool shown(const char* name) const { return child<QWidget>(name)->isVisible(); }

    void grab(const std::string& state) {
        QApplication::processEvents();
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_LT(QColor(image.pixel(4, 4)).lightness(), 80) << state;  // the dark theme
        const QString path =
            QStringLiteral(QOX_GRABS_DIR "/update-%1-%2.png")
                .arg(QString::fromStdString(state), QString::fromLatin1(GetParam()));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }

    core::store_test::StoreFixture stores;
    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<ScriptedDownloads> downloads = std::make_shared<ScriptedDownloads>();
    kit::AlertContext alerts;
    std::vector<QWidget*> pages;
    std::unique_ptr<UpdateViewController> view;
};

TEST_P(UpdateWidgetTest, EachStateShowsItsControls) {
    EXPECT_EQ(view->loadedReleaseNotes(), QStringLiteral("https://qox.test/notes/9.0.0"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->property("url").toUrl(),
              QUrl(QStringLiteral("https://qox.test/notes/9.0.0")));
    EXPECT_TRUE(child<QLabel>("updateVersion")->text().contains(QStringLiteral("9.0.0")));
    EXPECT_TRUE(shown("installNowButton") && shown("remindMeLaterButton"));
    EXPECT_FALSE(shown("quitButton") || shown("cancelButton") || shown("downloadProgress"));
    grab("offered");

    view->setProperty("forceUpdate", true);
    QApplication::processEvents();
    EXPECT_TRUE(shown("quitButton"));
    EXPECT_FALSE(shown("remindMeLaterButton"));
    grab("mandatory");
    view->setProperty("forceUpdate", false);

    QTest::mouseClick(child<QPushButton>("installNowButton"), Qt::LeftButton);
    ASSERT_TRUE(downloads->packageProgress);
    downloads->packageProgress(0.0, std::numeric_limits<double>::infinity());
    QApplication::processEvents();
    EXPECT_EQ(child<QLabel>("timeRemaining")->text(), QStringLiteral("∞"));
    downloads->packageProgress(0.42, 75);
    QApplication::processEvents();
    EXPECT_TRUE(shown("cancelButton") && shown("downloadProgress"));
    EXPECT_FALSE(shown("installNowButton") || shown("remindMeLaterButton"));
    EXPECT_EQ(child<QProgressBar>("downloadProgress")->value(), 420);
    EXPECT_EQ(child<QLabel>("timeRemaining")->text().toStdString(),
              std::string(GetParam()) == "pl" ? "Pozostało: 1 minuta, 15 sekund"
                                              : "1 minute, 15 seconds remaining");
    grab("downloading");

    view->model().verifying.set(true);
    view->model().downloading.set(false);
    QApplication::processEvents();
    EXPECT_TRUE(shown("verifyingPackage"));
    EXPECT_FALSE(shown("installNowButton") || shown("cancelButton"));
    grab("verifying");
}

TEST_P(UpdateWidgetTest, ANonWebAddressLeavesTheNotesBlank) {
    view->setProperty("releaseNote", QStringLiteral("file:///etc/passwd"));
    view->hide();
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->loadedReleaseNotes(), QStringLiteral("about:blank"));
    EXPECT_EQ(pages[0]->property("url").toUrl(), QUrl(QStringLiteral("about:blank")));
}

TEST_P(UpdateWidgetTest, ANewerOfferOnScreenShowsItsVersionAndNotes) {
    view->setProperty("availableVersion", QStringLiteral("9.1.0"));
    view->setProperty("releaseNote", QStringLiteral("https://qox.test/notes/9.1.0"));
    QApplication::processEvents();
    EXPECT_TRUE(child<QLabel>("updateVersion")->text().contains(QStringLiteral("9.1.0")));
    EXPECT_EQ(view->loadedReleaseNotes(), QStringLiteral("https://qox.test/notes/9.1.0"));
    EXPECT_EQ(pages[0]->property("url").toUrl(),
              QUrl(QStringLiteral("https://qox.test/notes/9.1.0")));
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateWidgetTest, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::settings

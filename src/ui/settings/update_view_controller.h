#pragma once

#include "ui/settings/settings_texts.h"
#include "ui/settings/update_model.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qox::settings {

// The update window, the initial screen's third tab: the offered version, its release notes,
// and Install / Remind me later (Quit for a mandatory update) / Cancel with the download's
// progress and remaining time.
class UpdateViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "UpdateViewController";
    // The first window's content size at each appearance.
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 500;
    static constexpr int kReleaseNotesTimeoutMs = 60'000;

    // Makes the release notes' web view, or none when web pages cannot be shown.
    using PageViewFactory = std::function<QWidget*(QWidget* parent)>;

    UpdateViewController(std::shared_ptr<UpdateModel> model, SettingsTexts texts,
                         PageViewFactory pageView, QWidget* parent = nullptr);

    UpdateModel& model() const { return *model_; }
    // The notes' address as last loaded ("about:blank" for an address that is not http(s)).
    const QString& loadedReleaseNotes() const { return loadedNotes_; }

  protected:
    // The initial screen sets "forceUpdate", "availableVersion", "releaseNote" and
    // "downloadUrl" as properties; they go to the model.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    void bindModel();
    void refreshControls();
    void loadReleaseNotes();
    void releaseNotesLoaded(bool ok);
    void refreshVersion();

    std::shared_ptr<UpdateModel> model_;
    SettingsTexts texts_;
    PageViewFactory pageViewFactory_;
    QWidget* notesHost_ = nullptr;
    QWidget* webView_ = nullptr;
    QLabel* notesPlaceholder_ = nullptr;
    QLabel* version_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* timeRemaining_ = nullptr;
    QLabel* verifying_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* remind_ = nullptr;
    QPushButton* quit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* notesTimeout_ = nullptr;
    QString loadedNotes_;
    std::vector<platform::Observable<bool>::Subscription> stateSubscriptions_;
};

}  // namespace qox::settings

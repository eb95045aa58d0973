#pragma once

#include "core/app_preferences.h"
#include "ui/settings/preferences_tabs.h"
#include "ui/settings/settings_texts.h"

#include <QSize>
#include <QTabWidget>
#include <QWidget>

#include <map>
#include <memory>

namespace qox::settings {

// The preferences' tab view: General, Protocols, Advanced and About from the scene registry.
// Each tab names the window; the window opens in one size that fits every tab, and a tab the
// user left at another size gets it back (the top-left corner stays put). The protocols tab
// carries an attention dot until both tunnel extensions are ready.
class PreferencesViewController : public QTabWidget {
  public:
    PreferencesViewController(std::shared_ptr<core::AppPreferences> appPreferences,
                              SettingsTexts texts, QWidget* parent = nullptr);

    // Whether the protocols tab shows the attention dot.
    bool protocolsTabHasDot() const { return dot_; }
    void updateProtocolTabImage();
    // The size each tab had when it was last shown.
    const std::map<int, QSize>& tabViewSizes() const { return tabViewSizes_; }
    // The least window size every tab fits in.
    QSize fittingSize() const;

  private:
    void tabSelected(int index);

    std::shared_ptr<core::AppPreferences> appPreferences_;
    std::map<int, QSize> tabViewSizes_;
    int shown_ = -1;
    bool dot_ = true;
};

// The one preferences window. The segues that open it set "selectedTab" in their prepare
// hook; a segue while it is open brings it forward on that tab. It first shows centred over
// the main window, else on its screen, and always inside the screen's free area. Escape that no
// control of a page takes closes it.
class PreferencesWindowController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab)

  public:
    static constexpr const char* kObjectName = "preferencesWindow";

    PreferencesWindowController(std::shared_ptr<core::AppPreferences> appPreferences,
                                SettingsTexts texts, QWidget* parent = nullptr);

    PreferencesViewController* contentViewController() const { return tabs_; }
    int selectedTab() const { return tabs_->currentIndex(); }
    void setSelectedTab(int index);

    // The open window, if any.
    static PreferencesWindowController* openWindow();
    // Closes every preferences window (sign-out); other windows stay.
    static void closePreferencesWindows();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    PreferencesViewController* tabs_;
    bool placed_ = false;
};

}  // namespace qox::settings

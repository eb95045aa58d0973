#pragma once

#include "ui/kit/custom_segmented_control.h"
#include "ui/settings/settings_texts.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace qox::settings {

// The settings page of the main window: the VPN and the application settings under a two-way
// switch that cross-fades them, and the protocols and languages panels that slide in over
// them from the right (700 away) when a page asks and slide out when they ask.
class Preferences1ViewController : public QWidget {
  public:
    static constexpr int kPanelOut = 700;
    static constexpr int kAnimationMs = 300;

    explicit Preferences1ViewController(SettingsTexts texts, QWidget* parent = nullptr);

    kit::CustomSegmentedControl* customSegmentedControl() const { return segmented_; }
    QWidget* containerViewVPNSettings() const { return vpnPage_; }
    QWidget* containerViewAppSettings() const { return appPage_; }
    QWidget* protocolsPanel() const { return protocolsPanel_; }
    QWidget* languagesPanel() const { return languagesPanel_; }
    // True while the application page is the one in front.
    bool isShowingFirstView() const { return isShowingFirstView_; }
    // Each panel's distance from its place: 0 in view, kPanelOut away.
    int constraintLanguageController() const { return languagesOffset_; }
    int constraintProtocolsController() const { return protocolsOffset_; }

    // Toggles between the two pages, whatever section was asked for; an open panel closes.
    void switchSettingsPage();
    void openLanguages() { slide(languagesPanel_, languagesOffset_, 0); }
    void closeLanguages() { slide(languagesPanel_, languagesOffset_, kPanelOut); }
    void openProtocols() { slide(protocolsPanel_, protocolsOffset_, 0); }
    void closeProtocols() { slide(protocolsPanel_, protocolsOffset_, kPanelOut); }
    // Runs every fade and slide to its end at once.
    void finishAnimations();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* holder(const char* name, const char* storyboard, const char* scene);
    void slide(QWidget* panel, int& offset, int target);
    // A panel leaving with the focus gives it to the control that had it before the panel came.
    void handFocusBack(QWidget* panel);
    void closeOpenPanels();
    void fade(QWidget* page, double to);
    void placePanels();

    kit::CustomSegmentedControl* segmented_;
    QWidget* body_;
    QWidget* vpnPage_;
    QWidget* appPage_;
    QWidget* protocolsPanel_;
    QWidget* languagesPanel_;
    bool isShowingFirstView_ = true;
    int languagesOffset_ = kPanelOut;
    int protocolsOffset_ = kPanelOut;
    std::vector<QPointer<QVariantAnimation>> running_;
    QPointer<QWidget> focusBeforePanel_;
};

}  // namespace qox::settings

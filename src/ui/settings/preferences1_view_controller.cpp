/*
 * Keeps two pages and two sliding panels on top of each other in one body widget and animates the
 * changes between them. Notifications arrive through the observers set up in the constructor and
 * end in a fade() for the pages or a slide() for a panel. A slide only changes the panel's offset;
 * placePanels() turns the offsets into geometry. Started animations are remembered in running_,
 * which lets finishAnimations() bring them to their end at once.
 */
#include "ui/settings/preferences1_view_controller.h"

#include "core/language_manager.h"
#include "platform/log.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/scene_registry.h"
#include "ui/settings/settings_scenes.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace qox::settings {

namespace {

constexpr const char* kOpenProtocols = kit::AppMainViewController::kOpenProtocolsViewController;
constexpr const char* kDismissProtocols = "dismissProtocolsViewController";

}  // namespace

Preferences1ViewController::Preferences1ViewController(SettingsTexts texts, QWidget* parent)
    : QWidget(parent), segmented_(new kit::CustomSegmentedControl(this)), body_(new QWidget(this)) {
    setObjectName(QStringLiteral("preferences1"));
    segmented_->setObjectName(QStringLiteral("customSegmentedControl"));
    segmented_->setSegmentsTitles(texts("settings.segment.vpn").toStdString() + "," +
                                  texts("settings.segment.app").toStdString());
    segmented_->setFixedSize(320, 34);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    column->addWidget(segmented_, 0, Qt::AlignHCenter);
    column->addWidget(body_, 1);
    // The pages and panels are not in a layout of the body, so its resizes are watched to place
    // them by hand.
    body_->installEventFilter(this);

    vpnPage_ = holder("containerViewVPNSettings", SettingsScenes::kPreferences,
                      SettingsScenes::kVpnSettings);
    appPage_ = holder("containerViewAppSettings", SettingsScenes::kPreferences,
                      SettingsScenes::kAppSettings);
    protocolsPanel_ =
        holder("protocolsPanel", SettingsScenes::kProtocols, SettingsScenes::kProtocolsScene);
    languagesPanel_ =
        holder("languagesPanel", SettingsScenes::kLanguages, SettingsScenes::kLanguagesScene);
    for (QWidget* panel : {protocolsPanel_, languagesPanel_}) {
        panel->setAutoFillBackground(true);
        panel->hide();
    }

    auto& center = platform::NotificationCenter::defaultCenter();
    using Note = platform::Notification;
    kit::GuiHop::observe(this, center, core::LanguageManager::kOpenLanguagesViewController,
                         [this](const Note&) { openLanguages(); });
    kit::GuiHop::observe(this, center, core::LanguageManager::kDismissLanguagesViewController,
                         [this](const Note&) { closeLanguages(); });
    kit::GuiHop::observe(this, center, kOpenProtocols, [this](const Note&) { openProtocols(); });
    kit::GuiHop::observe(this, center, kDismissProtocols,
                         [this](const Note&) { closeProtocols(); });
    kit::GuiHop::observe(
        this, center, kit::CustomSegmentedControl::kSwitchNotification, [this](const Note& note) {
            const auto& info = note.userInfo;
            // A section that is missing or not a string is logged as nil and leaves the name
            // empty, which matches neither page below.
            const bool text =
                info.is_object() && info.contains("section") && info["section"].is_string();
            const std::string section = text ? info["section"].get<std::string>() : std::string();
            platform::Log::line("Selected Index: " +
                                (text ? "Optional(\"" + section + "\")" : std::string("nil")));
            // The name only has to be one of the two; which page comes forward is decided by the
            // toggle.
            if (section == "app" || section == "vpn") switchSettingsPage();
        });
    // isShowingFirstView_ starts as true, so this first toggle treats the application page as
    // outgoing and ends with the VPN page in front, the flag false and segment 0 selected.
    // Finishing the fades right away opens the page without a visible cross-fade.
    switchSettingsPage();
    finishAnimations();
}

// The box is what gets faded, slid and placed, not the page inside it, so those steps have a
// widget to work on even when no page was made.
QWidget* Preferences1ViewController::holder(const char* name, const char* storyboard,
                                            const char* scene) {
    auto* box = new QWidget(body_);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto& scenes = kit::SceneRegistry::shared();
    // A page not registered leaves its place empty; the registry logs which.
    if (QWidget* page = scenes.instantiate(storyboard, scene, box)) layout->addWidget(page);
    return box;
}

void Preferences1ViewController::switchSettingsPage() {
    // A panel belongs to the page it was opened from: left open, it would cover the other page.
    closeOpenPanels();
    // The flag still describes the state before the toggle: true means the application page is in
    // front, so it goes out and the VPN page comes in. It must be flipped only after both picks.
    QWidget* outgoing = isShowingFirstView_ ? appPage_ : vpnPage_;
    QWidget* incoming = isShowingFirstView_ ? vpnPage_ : appPage_;
    incoming->show();
    incoming->raise();
    // Raising the incoming page put it above the panels; a panel that is still sliding away has to
    // stay on top of it.
    for (QWidget* panel : {protocolsPanel_, languagesPanel_}) panel->raise();
    fade(outgoing, 0.0);
    fade(incoming, 1.0);
    isShowingFirstView_ = !isShowingFirstView_;
    // The switch shows the page in front, also when the toggle was asked for another way.
    segmented_->setSelectedSegmentIndex(isShowingFirstView_ ? 1 : 0);
}

void Preferences1ViewController::closeOpenPanels() {
    // An offset below 700 means at least partly in view, so a panel caught half-way, say at 350,
    // is sent out too.
    if (protocolsOffset_ < kPanelOut) closeProtocols();
    if (languagesOffset_ < kPanelOut) closeLanguages();
}

// A page without an effect is taken to be at the opposite end: fading to 1.0 starts from 0.0, and
// fading to 0.0 starts from 1.0. A page that has faded out keeps its effect at 0.0, so its next
// fade in starts from there; one that has faded in loses the effect and gets a new one the next
// time it leaves.
void Preferences1ViewController::fade(QWidget* page, double to) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(page);
        effect->setOpacity(to > 0.5 ? 0.0 : 1.0);
        page->setGraphicsEffect(effect);
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(effect->opacity());
    animation->setEndValue(to);
    // The animation belongs to this widget and not to the page, so the handlers check that the
    // page still exists.
    QPointer<QWidget> guarded(page);
    connect(animation, &QVariantAnimation::valueChanged, this, [guarded](const QVariant& value) {
        if (!guarded) return;
        if (auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(guarded->graphicsEffect()))
            opacity->setOpacity(value.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [guarded, to] {
        if (!guarded) return;
        if (to <= 0.0) {
            guarded->hide();
        } else {
            // A page fully in view draws without the effect's extra pass.
            guarded->setGraphicsEffect(nullptr);
        }
    });
    // The list does not own the animation, which deletes itself when it stops; its entry then
    // becomes null.
    running_.emplace_back(animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// `offset` must be one of this object's own members, because its address is kept for as long as
// the animation runs. The slide starts from the current offset, so a panel sent away at 350
// travels from 350 to 700.
void Preferences1ViewController::slide(QWidget* panel, int& offset, int target) {
    // Focus is handed back before the panel is hidden. On the way in, the focused control is
    // remembered, but only if it lies inside this page.
    if (target >= kPanelOut) {
        handFocusBack(panel);
    } else if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focusBeforePanel_ = focused;
    }
    panel->show();
    panel->raise();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(offset);
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QPointer<QWidget> guarded(panel);
    int* where = &offset;
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, where](const QVariant& value) {
                *where = value.toInt();
                placePanels();
            });
    // The panel is hidden only once it has arrived outside, so the way out stays visible.
    connect(animation, &QVariantAnimation::finished, this, [this, guarded, where, target] {
        *where = target;
        placePanels();
        if (guarded && target >= kPanelOut) guarded->hide();
    });
    running_.emplace_back(animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Preferences1ViewController::handFocusBack(QWidget* panel) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !panel->isAncestorOf(focused)) return;
    // Hidden with the focus, the panel would pass it on as a Tab press does, and the control
    // after it (the side bar's first entry) would show the keyboard's ring after a click. The
    // control that opened the panel takes it back, with no ring unless the keyboard is in use.
    QWidget* opener = focusBeforePanel_;
    // An opener that is gone, hidden, disabled or itself inside a panel is passed over, and the
    // segmented switch takes the focus instead.
    const bool usable = opener && opener->isVisible() && opener->isEnabled() &&
                        !protocolsPanel_->isAncestorOf(opener) &&
                        !languagesPanel_->isAncestorOf(opener);
    (usable ? opener : segmented_)->setFocus(Qt::OtherFocusReason);
}

void Preferences1ViewController::finishAnimations() {
    // Jumping to the end runs the finished handlers on the spot. The list is moved out first, so
    // an animation started meanwhile would not disturb the loop.
    auto running = std::move(running_);
    running_.clear();
    for (auto& animation : running)
        if (animation) animation->setCurrentTime(animation->duration());
}

// An offset shifts a panel without narrowing it: in a body 800 wide, a panel at 350 is still 800
// wide and shows its left 450, the rest being clipped by the body.
void Preferences1ViewController::placePanels() {
    const QRect area = body_->rect();
    vpnPage_->setGeometry(area);
    appPage_->setGeometry(area);
    protocolsPanel_->setGeometry(area.translated(protocolsOffset_, 0));
    languagesPanel_->setGeometry(area.translated(languagesOffset_, 0));
}

bool Preferences1ViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) placePanels();
    return QWidget::eventFilter(watched, event);
}

}  // namespace qox::settings

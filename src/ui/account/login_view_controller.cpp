/*
 * Builds the signed-out screen from two sibling views, one for loading and one for signing in, and
 * keeps both in step with a shared model. The constructor creates the widgets first, because the
 * refresh code uses their pointers unchecked, then subscribes to the model's observables, and
 * starts the model last, so that changes made while it starts find everything in place. Clicks on
 * the buttons and page dots run the other way: they call the model, and the widgets change when an
 * observable reports back.
 */
#include "ui/account/login_view_controller.h"

#include "ui/account/shown_binding.h"
#include "ui/account/switch_account_view_controller.h"
#include "ui/kit/icons.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

namespace qox::ui::account {

namespace {

// The picture is fetched at once, at the parent's pixel ratio, so the parent must not be null.
// ShownImage below is the deferred counterpart.
QLabel* imageLabel(const std::string& name, QSize size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(kit::Icons::shared().pixmap(name, size, parent->devicePixelRatioF()));
    label->setMinimumSize(size);
    return label;
}

// A picture drawn when it is first shown: a signed-in start shows only the loading view while
// its account is checked, and never the carousel's pictures.
class ShownImage : public QLabel {
  public:
    ShownImage(std::string name, QSize size, QWidget* parent)
        : QLabel(parent), name_(std::move(name)), size_(size) {
        setAlignment(Qt::AlignCenter);
        // Holds the picture's place while there is none yet, so the layout does not shift when it
        // is drawn.
        setMinimumSize(size);
    }

  protected:
    // The picture is fetched at the first show only; hiding the page and showing it again reuses
    // the pixmap. The pixel ratio is also the one in force at that first show.
    void showEvent(QShowEvent* event) override {
        if (!drawn_) {
            drawn_ = true;
            setPixmap(kit::Icons::shared().pixmap(name_, size_, devicePixelRatioF()));
        }
        QLabel::showEvent(event);
    }

  private:
    std::string name_;
    QSize size_;
    bool drawn_ = false;
};

QLabel* textLabel(const QString& text, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

LoginViewController::LoginViewController(std::shared_ptr<SignInScreenModel> model,
                                         AccountTexts texts, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), texts_(std::move(texts)) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    loadingView_ = buildLoadingView();
    loginView_ = buildLoginView();
    layout->addWidget(loadingView_);
    layout->addWidget(loginView_);

    ShownBinding::bind(model_->loading, loadingView_);
    ShownBinding::bind(model_->loading, loginView_, true);
    // The buttons wait, and the progress shows, while a redirect is handled and while the
    // launch check or an account request runs.
    refreshControls();
    // The observers ignore the value they receive, because refreshControls reads all five flags
    // again. The order in which the flags change therefore does not affect the final state of the
    // controls.
    for (auto* flag :
         {&model_->signInEnabled, &model_->enableAuthentication, &model_->spinnerVisible,
          &model_->requestInProcess, &model_->signInStarting}) {
        controlSubscriptions_.push_back(flag->observe([this](const bool&) { refreshControls(); }));
    }
    carousel_->setCurrentIndex(model_->carousel.currentIndex.get(), false);
    updatePageDots(model_->carousel.currentIndex.get());
    // The model turns pages on the main thread: slide there, the dots follow at once.
    pageSubscription_ = model_->carousel.currentIndex.observe([this](const int& index) {
        carousel_->setCurrentIndex(index);
        updatePageDots(index);
    });
    // The model is shared and can outlive this widget, and so can the callback stored in it.
    // QPointer turns null when the widget is destroyed, so a late call does nothing, where a
    // captured `this` would dangle.
    QPointer<LoginViewController> guard(this);
    model_->onShowAccountSelection = [guard] {
        if (guard) guard->showAccountSelection();
    };
    model_->start();
}

LoginViewController::~LoginViewController() {
    // Needed for a screen deleted while visible: by the time the base destructor hides the widget,
    // this class's hideEvent can no longer be reached. A screen hidden first and then deleted
    // reports disappear twice, so the model has to accept the repeat.
    model_->disappear();
}

QWidget* LoginViewController::buildLoadingView() {
    auto* view = new QWidget(this);
    view->setObjectName("loadingView");
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* logo = imageLabel("AppLogo", QSize(96, 96), view);
    logo->setObjectName("logo");
    layout->addWidget(logo);
    auto* map = imageLabel("LoginMap", QSize(400, 200), view);
    map->setObjectName("mapImgView");
    layout->addWidget(map);
    auto* loadingLine = textLabel(texts_("loading") + "...", 14, false, view);
    loadingLine->setObjectName("lblLoading");
    layout->addWidget(loadingLine);
    layout->addStretch();
    return view;
}

// Needs carousel_ to exist, since the page becomes its child; buildLoginView creates it just
// before the loop that calls this.
QWidget* LoginViewController::buildPage(int index) {
    const auto& page = OnboardingCarousel::pages().at(static_cast<std::size_t>(index));
    auto* item = new QWidget(carousel_);
    item->setObjectName(QString("onboardingPage%1").arg(index));
    auto* layout = new QVBoxLayout(item);
    layout->addWidget(new ShownImage(page.imageName, QSize(240, 180), item));
    auto* title = textLabel(texts_(page.titleKey), 18, true, item);
    title->setObjectName("label_title");
    layout->addWidget(title);
    auto* description = textLabel(texts_(page.descriptionKey), 13, false, item);
    description->setObjectName("label_description");
    layout->addWidget(description);
    layout->addStretch();
    return item;
}

QWidget* LoginViewController::buildLoginView() {
    auto* view = new QWidget(this);
    view->setObjectName("loginView");
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 24, 40, 24);
    auto* title = textLabel(texts_("login.title"), 22, true, view);
    title->setObjectName("mainTitle");
    layout->addWidget(title);

    // Only the timer and the page controls move the carousel.
    carousel_ = new OnboardingCollectionView(view);
    carousel_->setObjectName("collectionView");
    // Pages are added in index order, so a page number means the same in the carousel, the model
    // and dots_.
    for (int index = 0; index < OnboardingCarousel::kPageCount; ++index) {
        carousel_->addWidget(buildPage(index));
    }
    layout->addWidget(carousel_, 1);

    auto* dots = new QHBoxLayout();
    dots->addStretch();
    for (int index = 0; index < OnboardingCarousel::kPageCount; ++index) {
        auto* dot = new QPushButton(view);
        // Object names count from 1 while indexes count from 0: the dot for page 0 is btnDot1, but
        // its page is onboardingPage0.
        dot->setObjectName(QString("btnDot%1").arg(index + 1));
        dot->setFixedSize(10, 10);
        dot->setFlat(true);
        dot->setCursor(Qt::PointingHandCursor);
        dot->setAccessibleName(QString("Page %1").arg(index + 1));
        // The click asks the model for the page and leaves the carousel alone; the currentIndex
        // observer then moves the carousel and recolours the dots, the same path as for a turn
        // made by the model.
        connect(dot, &QPushButton::clicked, this,
                [this, index] { model_->carousel.showPage(index); });
        dots_[static_cast<std::size_t>(index)] = dot;
        dots->addWidget(dot);
    }
    dots->addStretch();
    layout->addLayout(dots);

    activityIndicator_ = new QProgressBar(view);
    activityIndicator_->setObjectName("activityIndicator");
    // An empty range makes Qt draw a moving busy bar instead of a percentage.
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->setFixedHeight(4);
    layout->addWidget(activityIndicator_);

    btnLogin_ = new QPushButton(texts_("login"), view);
    btnLogin_->setObjectName("btnLogin");
    btnLogin_->setDefault(true);
    btnLogin_->setMinimumHeight(40);
    // The disabled state needs its own rule, because the fixed background would otherwise stay the
    // same when the button is switched off. Both colours are read from the theme once, here.
    btnLogin_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; border-radius: 6px;"
                " font-weight: bold; } QPushButton:disabled { background: %2; }")
            .arg(kit::Theme::named("Accent").name(), kit::Theme::named("BorderColor2").name()));
    connect(btnLogin_, &QPushButton::clicked, this, [this] { model_->startSignIn(); });
    layout->addWidget(btnLogin_);

    btnSignUp_ = new QPushButton(texts_("login.signup"), view);
    btnSignUp_->setObjectName("btnSignUp");
    btnSignUp_->setFlat(true);
    btnSignUp_->setCursor(Qt::PointingHandCursor);
    connect(btnSignUp_, &QPushButton::clicked, this, [this] { model_->signUp(); });
    layout->addWidget(btnSignUp_, 0, Qt::AlignHCenter);
    return view;
}

// Derives every control from the flags' current values, so it can be called at any time after the
// widgets exist. With signInEnabled, enableAuthentication and signInStarting all true, both
// buttons are disabled and the login button shows the "login.starting" text. The progress bar
// depends on the other two flags alone and can run while the buttons are enabled.
void LoginViewController::refreshControls() {
    const bool starting = model_->signInStarting.get();
    const bool enabled =
        model_->signInEnabled.get() && model_->enableAuthentication.get() && !starting;
    btnLogin_->setEnabled(enabled);
    btnLogin_->setText(texts_(starting ? "login.starting" : "login"));
    btnSignUp_->setEnabled(enabled);
    activityIndicator_->setVisible(model_->spinnerVisible.get() || model_->requestInProcess.get());
    // Opening the page may hold the event loop for seconds (a cold web engine): the busy
    // button is drawn now, before that, not afterwards.
    if (starting && btnLogin_->isVisible()) btnLogin_->repaint();
}

// Restyles all the dots, so the previous index need not be remembered: for index 1, dots_[1] gets
// the accent colour and the rest the grey. The radius of 5 makes a circle of the fixed 10 by 10
// button.
void LoginViewController::updatePageDots(int index) {
    // The current dot in the accent colour, the others in the border grey: both stand out on
    // the dark and the light background.
    for (int k = 0; k < OnboardingCarousel::kPageCount; ++k) {
        const QColor fill = kit::Theme::named(k == index ? "Accent" : "BorderColor2");
        dots_[static_cast<std::size_t>(k)]->setStyleSheet(
            QString("QPushButton { background: %1; border-radius: 5px; border: none; }"
                    " QPushButton:focus { border: 1px solid %2; }")
                .arg(fill.name(), kit::Theme::named("HeadingText").name()));
    }
}

void LoginViewController::showAccountSelection() {
    QWidget* scene = kit::SceneRegistry::shared().instantiate(
        SwitchAccountViewController::kStoryboard, SwitchAccountViewController::kScene, this);
    auto* sheet = dynamic_cast<SwitchAccountViewController*>(scene);
    // Covers both a missing scene and one of another type; deleting a null pointer does nothing.
    if (sheet == nullptr) {
        delete scene;
        return;
    }
    sheet->setDelegate(model_);
    // No pointer to the sheet is kept here, so it has to delete itself when closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Set before opening, because Qt does not apply a modality change to a widget that is already
    // visible.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// Qt also sends show and hide events when the window is restored or minimized, so the model can
// receive several appear and disappear calls during one screen's life.
void LoginViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
}

void LoginViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->disappear();
}

}  // namespace qox::ui::account

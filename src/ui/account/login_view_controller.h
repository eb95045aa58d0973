/*
 * Declares a widget that keeps its state in a shared model and holds only what it needs to follow
 * it: pointers to the child widgets it changes later, and the subscriptions that trigger those
 * changes. Qt's parent chain owns the children, so the raw pointers are not deleted here.
 */
#pragma once

#include "ui/account/account_texts.h"
#include "ui/account/onboarding_collection_view.h"
#include "ui/account/sign_in_screen_model.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qox::ui::account {

// The signed-out screen: three seconds of the loading state, then the title, the onboarding
// carousel and the sign-in and sign-up buttons.
class LoginViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "LoginViewController";

    // The model must not be null: the constructor reads its flags and starts it without a check.
    LoginViewController(std::shared_ptr<SignInScreenModel> model, AccountTexts texts,
                        QWidget* parent = nullptr);
    ~LoginViewController() override;

    SignInScreenModel& model() const { return *model_; }
    QWidget* loginView() const { return loginView_; }
    QWidget* loadingView() const { return loadingView_; }
    QPushButton* signInButton() const { return btnLogin_; }
    OnboardingCollectionView* carousel() const { return carousel_; }
    // Opens the account sheet with the screen's model as its delegate.
    void showAccountSelection();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildLoadingView();
    QWidget* buildLoginView();
    QWidget* buildPage(int index);
    void updatePageDots(int index);
    void refreshControls();

    std::shared_ptr<SignInScreenModel> model_;
    AccountTexts texts_;
    QWidget* loadingView_ = nullptr;
    QWidget* loginView_ = nullptr;
    OnboardingCollectionView* carousel_ = nullptr;
    // Indexed by page number and filled by buildLoginView; updatePageDots uses the entries without
    // a null check.
    std::array<QPushButton*, OnboardingCarousel::kPageCount> dots_{};
    QPushButton* btnLogin_ = nullptr;
    QPushButton* btnSignUp_ = nullptr;
    QProgressBar* activityIndicator_ = nullptr;
    // Declared after model_ on purpose of lifetime: members are destroyed in reverse order, so the
    // subscriptions go before this screen gives up its share of the model they observe.
    platform::Observable<int>::Subscription pageSubscription_;
    std::vector<platform::Observable<bool>::Subscription> controlSubscriptions_;
};

}  // namespace qox::ui::account

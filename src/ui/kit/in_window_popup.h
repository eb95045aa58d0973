#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace qox::kit {

class CustomButtonView;

// A question laid over a window's content rather than a sheet: a dimmed background that takes
// every click, with the popup centred on it. Only its two buttons end it; a click outside
// leaves it open. It deletes itself once its fade-out has run.
class InWindowPopup : public QObject {
  public:
    static constexpr int kFadeMs = 300;

    struct Texts {
        QString title;
        QString message;
        QString cancel;
        QString confirm;
    };

    // Shows the popup over `host` (which it covers while shown).
    static InWindowPopup* show(QWidget* host, const Texts& texts,
                               std::function<void()> cancelAction,
                               std::function<void()> confirmAction);

    std::function<void()> cancelAction;
    std::function<void()> confirmAction;

    QWidget* backgroundView() const { return backgroundView_; }
    QWidget* popupView() const { return popupView_; }

    // Each runs its action, when set, then dismiss().
    void handleCancel();
    void handleConfirm();
    // Leaves the popup open.
    void handleOutsideClick() {}
    // On the next turn of the event loop the background fades out; then both views go and the
    // popup stops following its host's size.
    void dismiss();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    InWindowPopup(QWidget* host, const Texts& texts);
    void finishDismissal();

    QPointer<QWidget> host_;
    QPointer<QWidget> backgroundView_;
    QPointer<QWidget> popupView_;
    // The host's resizes, followed while the popup shows.
    bool appearanceObservation_ = false;
    bool dismissing_ = false;
};

}  // namespace qox::kit

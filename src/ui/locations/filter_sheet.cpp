#include "ui/locations/filter_sheet.h"

#include "catalogue/location_list_model.h"
#include "ui/kit/base_view_controller.h"
#include "ui/kit/gui_hop.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::locations {

FilterViewController::FilterViewController(bool isFilterOn, DidChange didChange,
                                           platform::NotificationCenter& center,
                                           const LocationTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint),
      isFilterOn_(isFilterOn),
      didChange_(std::move(didChange)) {
    setObjectName(QStringLiteral("FilterViewController"));
    // Drawn on its window's surface like a sheet, not as a window the desktop frames with
    // buttons to minimise or maximise it.
    setProperty("kitSurface", QStringLiteral("sheet"));
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(texts("filter.by"), this);
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    p2p_ = new QCheckBox(texts("filter.p2p"), this);
    p2p_->setChecked(isFilterOn_);
    layout->addWidget(p2p_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(texts("cancel"), this);
    auto* okay = new QPushButton(texts("okay"), this);
    okay->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okay);
    layout->addLayout(buttons);

    connect(p2p_, &QCheckBox::toggled, this, [this](bool on) { isFilterOn_ = on; });
    connect(okay, &QPushButton::clicked, this, &FilterViewController::proceed);
    connect(cancelButton, &QPushButton::clicked, this, &FilterViewController::cancel);
    kit::GuiHop::observe(this, center,
                         catalogue::LocationListModel::kPreferencesRefreshedNotification,
                         [this](const platform::Notification&) {
                             if (didChange_) didChange_(false);
                         });
}

FilterViewController* FilterViewController::present(kit::BaseViewController& screen,
                                                    bool isFilterOn, DidChange didChange,
                                                    const LocationTexts& texts) {
    auto* popup = new FilterViewController(isFilterOn, std::move(didChange), screen.center(), texts,
                                           screen.window());
    // Not window-modal: the keys the desktop sends to the covered window would then stop there
    // instead of reaching the popup.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show();
    return popup;
}

void FilterViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Hangs from the top of its window's content, centred, as a sheet does.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        adjustSize();
        const QRect content = window->geometry();
        move(content.x() + (content.width() - width()) / 2, content.y());
    }
}

void FilterViewController::proceed() {
    if (didChange_) didChange_(isFilterOn_);
    accept();
}

void FilterViewController::cancel() {
    reject();
}

void FilterViewController::done(int result) {
    // The keyboard goes back to the window the popup covered, however it closed, when it was
    // with either of them: not every platform hands it back by itself.
    QWidget* covered = parentWidget() ? parentWidget()->window() : nullptr;
    const QWindow* keyboard = QGuiApplication::focusWindow();
    const bool ours = keyboard != nullptr && (keyboard == windowHandle() ||
                                              (covered && keyboard == covered->windowHandle()));
    QDialog::done(result);
    if (ours && covered != nullptr) covered->activateWindow();
}

}  // namespace qox::locations

/*
 * Builds a window-modal sheet around a web view with a profile of its own, and ties a thin
 * progress bar to the observable loading state. Both ways of opening the sheet start the page load
 * first, and the two buttons end it with different result codes for the presenter to tell apart.
 */
#include "ui/account/addon_dialog.h"

#include "ui/account/link_rules_page.h"
#include "ui/account/shown_binding.h"
#include "ui/account/trusting_page.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace qox::ui::account {

AddonDialog::AddonDialog(AccountTexts texts, QWidget* parent, ExtraCaTrust trust)
    : QDialog(parent) {
    setObjectName(kScene);
    setWindowModality(Qt::WindowModal);
    resize(520, 460);
    auto* layout = new QVBoxLayout(this);

    auto* progress = new QProgressBar(this);
    progress->setObjectName("loadingIndicator");
    // An equal minimum and maximum make Qt draw a busy bar without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(3);
    layout->addWidget(progress);
    ShownBinding::bind(loading, progress);

    profile_ = new QWebEngineProfile(this);
    webview_ = new QWebEngineView(this);
    webview_->setObjectName("webview");
    // The opener is empty, so a link the rules would send to the browser is dropped: it neither
    // opens there nor loads here. The view owns the page, so deleting the view deletes the page
    // too.
    auto* page = new LinkRulesPage(kit::WebPageKind::Addon, {}, profile_, webview_);
    trustExtraAuthorities(page, std::move(trust));
    page->showIn(webview_);
    // Finished or failed, the load is over: the sheet never stays "loading" on an error.
    connect(webview_, &QWebEngineView::loadFinished, this, [this](bool) { loading.set(false); });
    layout->addWidget(webview_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(texts("addon.cancel"), this);
    cancel->setObjectName("cancelButton");
    connect(cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });
    auto* get = new QPushButton(texts("addon.get"), this);
    get->setObjectName("getButton");
    get->setDefault(true);
    connect(get, &QPushButton::clicked, this, [this] { getClicked(); });
    buttons->addWidget(cancel);
    buttons->addWidget(get);
    layout->addLayout(buttons);
}

AddonDialog::~AddonDialog() {
    // The page must go before the profile it was made with.
    delete webview_;
    webview_ = nullptr;
}

void AddonDialog::loadPage() {
    loading.set(true);
    if (!addonURL_ || webview_ == nullptr) return;
    webview_->load(*addonURL_);
}

void AddonDialog::open() {
    loadPage();
    QDialog::open();
}

int AddonDialog::exec() {
    loadPage();
    return QDialog::exec();
}

}  // namespace qox::ui::account

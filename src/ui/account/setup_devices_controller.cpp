/*
 * Builds the set-up page: a highlighted description, a grid of six platform buttons and a list of
 * devices that follows an observable. A platform button turns its tag into a path and gives it to
 * the path callback, while the device rows receive the URL callback directly. Setting the
 * observable rebuilds the whole list on the widget's own thread.
 */
#include "ui/account/setup_devices_controller.h"

#include "ui/account/account_page.h"
#include "ui/account/setup_devices.h"
#include "ui/account/setup_devices_row.h"
#include "ui/kit/theme.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::ui::account {

namespace {

// The description with its two highlighted pieces in the heading colour, the second bold.
QString description(const AccountTexts& texts) {
    // The whole text and the pieces are escaped alike, so a piece with "&" is still found, as
    // "&amp;" in both.
    QString whole = texts("setup_devices_subtitle").toHtmlEscaped();
    const QString colour = kit::Theme::named("HeadingText").name();
    const struct {
        QString piece;
        bool bold;
    } pieces[] = {{texts("setup_devices_subtitle_1").toHtmlEscaped(), false},
                  {texts("setup_devices_subtitle_2").toHtmlEscaped(), true}};
    for (const auto& piece : pieces) {
        const auto at = whole.indexOf(piece.piece);
        // An empty piece has to be skipped by name: searching for it succeeds at index 0 and would
        // put an empty span in front. A piece that the translated sentence does not contain is
        // left unstyled.
        if (piece.piece.isEmpty() || at < 0) continue;
        const QString styled =
            QString("<span style=\"color:%1;font-size:16px;font-weight:%2\">%3</span>")
                .arg(colour, piece.bold ? "bold" : "normal", piece.piece);
        // Only the first occurrence of each piece is replaced.
        whole.replace(at, piece.piece.size(), styled);
    }
    return whole;
}

}  // namespace

SetupDevicesController::SetupDevicesController(OpenPath openPath, OpenUrl openDeviceUrl,
                                               AccountTexts texts, QWidget* parent)
    : QWidget(parent),
      openPath_(std::move(openPath)),
      openDeviceUrl_(std::move(openDeviceUrl)),
      texts_(std::move(texts)) {
    setObjectName(kScene);
    auto* layout = makePageColumn(this);
    addPageTitle(layout, texts_("setup_devices_title"), this);
    auto* lblDesp = new QLabel(this);
    lblDesp->setObjectName("lblDesp");
    lblDesp->setTextFormat(Qt::RichText);
    lblDesp->setWordWrap(true);
    // The plain words at the highlights' size, so the line reads as one sentence.
    QFont font = lblDesp->font();
    font.setPixelSize(16);
    lblDesp->setFont(font);
    lblDesp->setText(description(texts_));
    layout->addWidget(lblDesp);
    layout->addSpacing(12);

    // The position in this array is the button's tag, which setupDevicePath uses as its index;
    // reordering one list without the other would open the wrong page.
    const char* platforms[] = {"setup_devices_windows", "setup_devices_android",
                               "setup_devices_ios",     "setup_devices_android_tv",
                               "setup_devices_chrome",  "setup_devices_firefox"};
    auto* grid = new QGridLayout();
    grid->setSpacing(12);
    for (int tag = 0; tag < 6; ++tag) {
        auto* button = new QPushButton(texts_(platforms[tag]), this);
        button->setObjectName(QString("platform%1").arg(tag));
        button->setMinimumHeight(56);
        button->setCursor(Qt::PointingHandCursor);
        // The tag is captured by value, as the loop variable has moved on by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, tag] { openUrl(tag); });
        // Three buttons to a row: tag 4 lands in row 1, column 1, counted from 0.
        grid->addWidget(button, tag / 3, tag % 3);
    }
    layout->addLayout(grid);

    deviceList_ = new QWidget(this);
    deviceList_->setObjectName("deviceList");
    deviceRows_ = new QVBoxLayout(deviceList_);
    deviceRows_->setContentsMargins(0, 12, 0, 0);
    deviceRows_->setSpacing(4);
    layout->addWidget(deviceList_);
    layout->addStretch();
    // Shows what the observable holds now, which also hides the list while there is nothing in it.
    showDevices(content.get());
    // Rows are widgets: a list set on another thread is shown on this one.
    contentBinding_ = content.observe([this](const std::optional<std::vector<Device>>& devices) {
        // On the widget's own thread this runs at once; from another thread it is queued. The list
        // is captured by copy because the reference may be gone when a queued call runs, and Qt
        // drops the call if the widget is destroyed first.
        QMetaObject::invokeMethod(this, [this, devices] { showDevices(devices); });
    });
}

void SetupDevicesController::showDevices(const std::optional<std::vector<Device>>& devices) {
    // takeAt hands over the layout item but does not delete the widget it holds, so both are
    // deleted. It returns null once the layout is empty, which ends the loop.
    while (auto* item = deviceRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto& theme = kit::Theme::shared();
    // No list and an empty list both produce no rows.
    for (const auto& device : devices.value_or(std::vector<Device>{})) {
        // The row gets a function to ask for darkness, so it can read the theme's value later than
        // its creation.
        auto* row = new SetupDevicesRow(
            openDeviceUrl_, [&theme] { return theme.isDark(); }, theme.effectiveAppearance(),
            deviceList_);
        row->setObjectValue(device);
        deviceRows_->addWidget(row);
    }
    // Hiding the container also removes its 12 pixel top margin from the page.
    deviceList_->setVisible(devices && !devices->empty());
}

void SetupDevicesController::openUrl(int tag) {
    // An unknown tag or a missing callback makes the click do nothing.
    if (const auto path = setupDevicePath(tag); path && openPath_) openPath_(*path);
}

}  // namespace qox::ui::account

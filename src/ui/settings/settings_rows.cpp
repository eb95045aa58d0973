/*
 * Builds the scrolling column of a settings page and the rows in it. The row methods prepare a
 * title and a control and pass them to addRow(), which puts them on a card; headings and spaces go
 * straight to append(). Widgets may start without a parent, since the row adopts them, and Qt's
 * parent chain then owns everything. The pointers handed out are therefore valid only while the
 * page's widgets live.
 */
#include "ui/settings/settings_rows.h"

#include "ui/kit/cached_label.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qox::settings {

namespace {

// A row on its card: the base colour, rounded, as the VPN page's boxes.
class CardRow : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Only the rounded shape is filled, so the corners show what lies behind the row. Without
    // NoPen the painter would also draw an outline.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().brush(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }

  private:
    static constexpr qreal kRadius = 8;
};

}  // namespace

// The page must not have a layout yet, because Qt does not replace an existing one; so one page
// takes one SettingsRows. The content follows the width of the scroll area, which lets long titles
// wrap instead of needing a horizontal bar.
SettingsRows::SettingsRows(QWidget* page) {
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("scrollView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(24, 16, 24, 16);
    column_->setSpacing(10);
    // The rows go above this stretch, so a short page keeps them at the top.
    column_->addStretch(1);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void SettingsRows::append(QWidget* widget) {
    // The stretch has to stay the last item. In an empty column count() is 1 and the widget goes
    // to index 0; after two rows it is 3 and the next goes to index 2.
    column_->insertWidget(column_->count() - 1, widget);
}

QLabel* SettingsRows::title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QLabel* SettingsRows::note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette colors = label->palette();
    // QLabel draws its text with the WindowText role, so only the text colour changes.
    colors.setColor(QPalette::WindowText, kit::Theme::named("DisabledText"));
    label->setPalette(colors);
    return label;
}

QWidget* SettingsRows::add(const QString& name, const QString& text, QWidget* control,
                           const QString& noteText) {
    return addRow(name, text, title(text, nullptr), control, noteText);
}

QWidget* SettingsRows::addOneLine(const QString& name, const QString& text, QWidget* control) {
    // No word wrap here, unlike title(): a wrapped label would break the line instead of eliding
    // it. Plain text shows characters such as "<" as they are written.
    auto* label = new kit::CachedLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setElideMode(Qt::ElideRight);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    return addRow(name, text, label, control, {});
}

// The text is passed beside its label because it also becomes the control's accessible name, in
// full even where the label is elided. A null control gives a row with texts only.
QWidget* SettingsRows::addRow(const QString& name, const QString& text, QLabel* titleLabel,
                              QWidget* control, const QString& noteText) {
    auto* row = new CardRow(column_->parentWidget());
    row->setObjectName(name + QStringLiteral("Row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    titleLabel->setParent(row);
    texts->addWidget(titleLabel);
    if (!noteText.isEmpty()) texts->addWidget(note(noteText, row));
    // The texts take all the spare width, while the aligned control keeps its own size at the
    // right edge.
    line->addLayout(texts, 1);
    if (control) {
        control->setParent(row);
        line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        control->setAccessibleName(text);
    }
    append(row);
    return row;
}

// Returns the switch, not the row. With the name "sound" the switch is "sound", its row "soundRow"
// and the optional label "soundStatus". That label starts empty, and the caller has to fill it and
// keep it in step with the switch.
kit::ToggleSwitch* SettingsRows::addSwitch(const QString& name, const QString& text,
                                           const QString& noteText, QLabel** status) {
    auto* toggle = new kit::ToggleSwitch;
    toggle->setObjectName(name);
    if (!status) {
        add(name, text, toggle, noteText);
        return toggle;
    }
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(box);
    label->setObjectName(name + QStringLiteral("Status"));
    line->addWidget(label);
    toggle->setParent(box);
    line->addWidget(toggle);
    add(name, text, box, noteText);
    // addRow() gave the accessible name to the surrounding box, so the switch needs it as well.
    toggle->setAccessibleName(text);
    *status = label;
    return toggle;
}

// The value label starts empty and the button does nothing yet; the caller fills and connects them
// through the returned pointers.
SettingsRows::ValueRow SettingsRows::addValue(const QString& name, const QString& text,
                                              const QString& valueName, const QString& buttonName,
                                              const QString& buttonText) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    auto* value = new QLabel(box);
    value->setObjectName(valueName);
    auto* button = new QPushButton(buttonText, box);
    button->setObjectName(buttonName);
    line->addWidget(value);
    line->addWidget(button);
    return {add(name, text, box), value, button};
}

QLabel* SettingsRows::addHeading(const QString& text) {
    auto* label = new QLabel(text, column_->parentWidget());
    QFont font = label->font();
    font.setPixelSize(16);
    font.setBold(true);
    label->setFont(font);
    // The left inset of 12 equals that of the rows, so headings line up with row titles. The small
    // bottom margin keeps a heading close to the rows below it.
    label->setContentsMargins(12, 12, 12, 2);
    append(label);
    return label;
}

QWidget* SettingsRows::addSpace() {
    auto* space = new QWidget(column_->parentWidget());
    // Fixes both the minimum and the maximum at 0, so the caller has to raise them before the
    // space can grow. It still counts as an item: between two rows the gap is 20 pixels instead of
    // 10.
    space->setFixedHeight(0);
    append(space);
    return space;
}

}  // namespace qox::settings

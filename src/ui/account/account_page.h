#pragma once

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace qox::ui::account {

// The column a full account page lays its content out in.
inline QVBoxLayout* makePageColumn(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    return layout;
}

// The bold title a full account page opens with.
inline QLabel* addPageTitle(QVBoxLayout* layout, const QString& text, QWidget* page) {
    auto* title = new QLabel(text, page);
    QFont font = title->font();
    font.setPixelSize(22);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    return title;
}

}  // namespace qox::ui::account

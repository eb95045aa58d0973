/*
 * Checks that values reach Qt widgets from observables and notifications, on the GUI thread and
 * only while the widget lives. A binding writes the current value at once and then follows
 * changes; those made on another thread wait in the event queue, so the tests must run that queue
 * before they see them. Checkbox and text field bindings also carry the user's input back into the
 * observable.
 */
#include "platform/notification_center.h"
#include "platform/observable.h"
#include "ui/kit/bind.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/value_transformer_registry.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace qox::kit {
namespace {

TEST(BindTest, AppliesAtOnceAndAtEachChangeThroughATransformer) {
    ValueTransformerRegistry registry;
    registry.add("Shout", [](const std::any& value) {
        const auto* text = std::any_cast<std::string>(&value);
        // A value that is not a string gives an invalid QVariant instead of a failed cast that
        // throws.
        return text ? QVariant(QString::fromStdString(*text).toUpper()) : QVariant();
    });
    platform::Observable<std::string> name("berlin");
    QLabel label;
    ASSERT_TRUE(kit::bind(name, &label, "text", std::string("Shout"), registry));
    EXPECT_EQ(label.text(), QStringLiteral("BERLIN"));
    name.set("paris");
    EXPECT_EQ(label.text(), QStringLiteral("PARIS"));

    // An unknown transformer and an unknown property are both reported by the return value.
    EXPECT_FALSE(kit::bind(name, &label, "text", std::string("NoSuchTransformer"), registry));
    EXPECT_FALSE(kit::bind(name, &label, "noSuchProperty"));
}

TEST(BindTest, NoResultEmptiesTheProperty) {
    platform::Observable<int> value(1);
    QLabel label;
    kit::bind<int>(value, &label, "text", [](const int& number) {
        return number > 0 ? QVariant(QString::number(number)) : QVariant();
    });
    EXPECT_EQ(label.text(), QStringLiteral("1"));
    // Zero fails the test for a positive number, so the transformer returns an invalid QVariant;
    // the label must then lose its "1" instead of keeping the last good text.
    value.set(0);
    EXPECT_EQ(label.text(), QString());
}

TEST(BindTest, AChangeOnAnotherThreadIsQueuedToTheWidgetAndEndsWithIt) {
    platform::Observable<std::string> status("idle");
    auto label = std::make_unique<QLabel>();
    kit::bind(status, label.get(), "text");

    // The join ensures that the change has been made before the next check; the label still says
    // "idle" because this thread has not run its event loop since.
    std::thread([&status] { status.set("connected"); }).join();
    EXPECT_EQ(label->text(), QStringLiteral("idle"));  // not touched from the other thread
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return label->text() == QStringLiteral("connected"); }, 20000));

    // A change queued just before the widget goes never reaches it.
    std::thread([&status] { status.set("late"); }).join();
    // The label must go before events are processed, or the queued "late" would still be delivered
    // to it.
    label.reset();
    QCoreApplication::processEvents();
    std::thread([&status] { status.set("later"); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(status.get(), "later");
}

TEST(BindTest, SwitchesAndFieldsBindBothWays) {
    platform::Observable<bool> enabled(true);
    platform::Observable<std::string> text("one");
    QCheckBox box;
    QLineEdit field;
    ASSERT_TRUE(bindChecked(enabled, &box));
    ASSERT_TRUE(bindText(text, &field));
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(field.text(), QStringLiteral("one"));

    box.click();
    EXPECT_FALSE(enabled.get());
    enabled.set(true);
    EXPECT_TRUE(box.isChecked());

    field.setFocus();
    // The key lands after the text already there, so "one" becomes "ones" in the observable too.
    QTest::keyClick(&field, Qt::Key_S);
    EXPECT_EQ(text.get(), "ones");
    text.set("two");
    EXPECT_EQ(field.text(), QStringLiteral("two"));
}

TEST(GuiHopTest, ANotificationFromAThreadReachesTheWidgetOnTheGuiThreadUntilItIsGone) {
    platform::NotificationCenter center;
    auto label = std::make_unique<QLabel>();
    std::atomic<bool> onGuiThread{true};
    QLabel* target = label.get();
    GuiHop::observe(
        label.get(), center, "VPNStateNotification",
        [target, &onGuiThread](const platform::Notification& note) {
            // Combined with the earlier result, so a single run on a wrong thread leaves the flag
            // false even if later runs are right.
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            target->setText(QString::fromStdString(std::any_cast<std::string>(note.object)));
        });

    std::thread([&center] {
        center.post("VPNStateNotification", std::string("connected"));
    }).join();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return target->text() == QStringLiteral("connected"); }, 20000));
    EXPECT_TRUE(onGuiThread);

    // Posted, then the widget goes before the queue runs: the block never runs.
    std::thread([&center] { center.post("VPNStateNotification", std::string("late")); }).join();
    // The block holds a plain pointer to the label, which dangles from here on, so any later run
    // of it would touch freed memory.
    label.reset();
    QCoreApplication::processEvents();
    center.post("VPNStateNotification", std::string("after"));
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace qox::kit

/*
 * Exercises showTrackedMessageBox(), which keeps the latest box in a pointer the caller owns and
 * passes by reference. The tests follow that pointer through boxes that overlap, replace one
 * another or nest. QPointer copies tell a deleted box from a hidden one. Modal calls block in
 * their own event loop, so whatever must happen while such a box is open is queued with a zero
 * timer beforehand.
 */
#include "trackedmessagebox.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class TrackedMessageBox : public ::testing::Test {
protected:
    // Runs before the window member is destroyed, so a tracked child box is deleted once and
    // leaves its parent's list. A box without a parent has no other owner here.
    void TearDown() override { delete tracked; }

    int showNonModal(const QString &text) {
        // The two -1 values mean no place is given, and the final true makes the window the box's
        // parent.
        return showTrackedMessageBox(tracked, &window, text, QString(), false, -1, -1, true);
    }

    QWidget window;
    QMessageBox *tracked = nullptr;
};

TEST_F(TrackedMessageBox, ASecondBoxWhileTheFirstIsOpenLeavesBothOnScreen) {
    showNonModal(QStringLiteral("first"));
    // The next call overwrites tracked, so this copy is the test's only hold on the first box.
    QPointer<QMessageBox> first = tracked;
    showNonModal(QStringLiteral("second"));

    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(tracked->isVisible());
    EXPECT_NE(tracked, first.data());
    EXPECT_EQ(tracked->text(), QStringLiteral("second"));
}

TEST_F(TrackedMessageBox, ASecondBoxAfterTheFirstWasClosedDeletesTheFirst) {
    showNonModal(QStringLiteral("first"));
    QPointer<QMessageBox> first = tracked;
    first->close();
    showNonModal(QStringLiteral("second"));

    // Already null when the second call returns, though the test itself ran no event loop in
    // between.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(tracked->text(), QStringLiteral("second"));
}

TEST_F(TrackedMessageBox, BoxesGetTheTitleParentAndPlace) {
    showTrackedMessageBox(tracked, &window, QStringLiteral("t"), QString(), false, -1, -1, true);
    // An empty title falls back to the player's name.
    EXPECT_EQ(tracked->windowTitle(), QStringLiteral("Lumenharbor"));
    EXPECT_EQ(tracked->parentWidget(), &window);
    EXPECT_EQ(tracked->buttons().size(), 1);

    tracked->close();
    showTrackedMessageBox(tracked, &window, QStringLiteral("t"), QStringLiteral("Other"), false, 40, 50,
                          false);
    EXPECT_EQ(tracked->windowTitle(), QStringLiteral("Other"));
    // The last argument was false, so the box is a top-level window without a parent.
    EXPECT_EQ(tracked->parentWidget(), nullptr);
    EXPECT_EQ(tracked->pos(), QPoint(40, 50));
}

// The player's window is never shown: a box placed over it would open in the
// screen's corner, so a box without a place opens in the middle of the area
// given, once it has its size, modal or not.
TEST_F(TrackedMessageBox, ABoxWithoutAPlaceOpensInTheMiddleOfTheArea) {
    const QRect area(100, 40, 900, 700);
    showTrackedMessageBox(tracked, &window, QStringLiteral("a text of some length for the box"), QString(),
                          false, -1, -1, true, area);
    const QRect placed = tracked->frameGeometry();
    // The area's centre is (549, 389) in whole pixels. Halving an odd or even box size can shift
    // the result by one, hence the tolerance.
    EXPECT_LE(std::abs(placed.center().x() - area.center().x()), 1) << placed.x() << " " << placed.width();
    EXPECT_LE(std::abs(placed.center().y() - area.center().y()), 1) << placed.y() << " " << placed.height();
    EXPECT_EQ(tracked->parentWidget(), &window);

    QRect modalPlaced;
    // Fires inside the modal call below, when tracked already points to the modal box. The
    // geometry has to be read there, because the box is gone once that call returns.
    QTimer::singleShot(0, [&] {
        modalPlaced = tracked->frameGeometry();
        tracked->done(QMessageBox::Ok);
    });
    tracked->close();
    showTrackedMessageBox(tracked, &window, QStringLiteral("modal"), QString(), true, -1, -1, true, area);
    EXPECT_LE(std::abs(modalPlaced.center().x() - area.center().x()), 1) << modalPlaced.x();
    EXPECT_LE(std::abs(modalPlaced.center().y() - area.center().y()), 1) << modalPlaced.y();

    // An explicit place wins over the area.
    showTrackedMessageBox(tracked, &window, QStringLiteral("t"), QString(), false, 40, 50, true, area);
    EXPECT_EQ(tracked->pos(), QPoint(40, 50));
}

TEST_F(TrackedMessageBox, ModalBoxesStackAndLeaveNothingTracked) {
    QPointer<QMessageBox> outer;
    bool innerReturned = false;
    // The outer box's loop runs this handler, which opens the inner box and blocks in turn. The
    // timer queued inside it then closes the inner box through tracked, and only after that does
    // the handler go on to close the outer one.
    QTimer::singleShot(0, [&] {
        outer = tracked;
        QTimer::singleShot(0, [&] { tracked->done(QMessageBox::Ok); });
        showTrackedMessageBox(tracked, &window, QStringLiteral("inner"), QString(), true, -1, -1, true);
        innerReturned = true;
        // Closing the inner box clears tracked rather than pointing it back at the outer box, so
        // the outer one is closed through the saved pointer.
        EXPECT_EQ(tracked, nullptr);
        outer->done(QMessageBox::Ok);
    });
    showTrackedMessageBox(tracked, &window, QStringLiteral("outer"), QString(), true, -1, -1, true);

    EXPECT_TRUE(innerReturned);
    EXPECT_EQ(tracked, nullptr);
    // The outer box was no longer tracked when it closed: it stays, hidden, a
    // child of the window until the window goes.
    ASSERT_FALSE(outer.isNull());
    EXPECT_TRUE(outer->isHidden());
    EXPECT_EQ(outer->parentWidget(), &window);
}

TEST_F(TrackedMessageBox, AModalBoxIsDeletedWhenItCloses) {
    QPointer<QMessageBox> box;
    QTimer::singleShot(0, [&] {
        box = tracked;
        tracked->done(QMessageBox::Ok);
    });
    showTrackedMessageBox(tracked, &window, QStringLiteral("m"), QString(), true, -1, -1, true);
    // Unlike the outer box above, this one was still tracked when it closed, so it is deleted by
    // the time the call returns.
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(tracked, nullptr);
}

} // namespace

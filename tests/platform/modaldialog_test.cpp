#include "modaldialog.h"
#include "windowsystemclose.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows the dialog with ShowModal and runs `act` once it is up. True when the dialog closed by
// itself; after 3 s it is closed by force and the answer is false.
bool runModal(ModalDialog& dialog, const std::function<void()>& act)
{
    bool forced = false;
    QTimer::singleShot(0, &dialog, act);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] {
        forced = true;
        dialog.done(0);
    });
    watchdog.start(3000);
    dialog.ShowModal();
    return !forced;
}

// A dialog with three buttons and a text field; each button counts its presses.
class Buttons : public ::testing::Test {
protected:
    Buttons() : dialog(300, 200)
    {
        yes = new QPushButton(QStringLiteral("Yes"), &dialog);
        no = new QPushButton(QStringLiteral("No"), &dialog);
        field = new QLineEdit(&dialog);
        no->move(0, 40);
        field->move(0, 80);
        QObject::connect(yes, &QPushButton::clicked, [this] { presses << QStringLiteral("yes"); });
        QObject::connect(no, &QPushButton::clicked, [this] { presses << QStringLiteral("no"); });
    }

    // A button made after the default was chosen, as a subclass may do.
    QPushButton* addLate()
    {
        auto* late = new QPushButton(QStringLiteral("Late"), &dialog);
        late->move(0, 120);
        QObject::connect(late, &QPushButton::clicked, [this] { presses << QStringLiteral("late"); });
        return late;
    }

    void showPlain()
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    ModalDialog dialog;
    QPushButton* yes;
    QPushButton* no;
    QLineEdit* field;
    QStringList presses;
};

TEST(ModalDialog, IsFixedSizeApplicationModalWithATitleBarWithoutButtons)
{
    ModalDialog dialog(286, 318);
    EXPECT_EQ(dialog.minimumSize(), QSize(286, 318));
    EXPECT_EQ(dialog.maximumSize(), QSize(286, 318));
    EXPECT_EQ(dialog.size(), QSize(286, 318));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

TEST_F(Buttons, ReturnPressesTheDefaultButtonAndNoOtherWhereverTheFocusIs)
{
    dialog.setDefaultButton(yes);
    QPushButton* late = addLate();
    showPlain();
    EXPECT_TRUE(yes->isDefault());
    for (QWidget* focus : std::initializer_list<QWidget*> { no, late, field, yes }) {
        for (Qt::Key key : { Qt::Key_Return, Qt::Key_Enter }) {
            presses.clear();
            focus->setFocus();
            QTest::keyClick(focus, key);
            EXPECT_EQ(presses, QStringList { "yes" })
                << focus->objectName().toStdString() << " " << qPrintable(focus->metaObject()->className());
        }
    }
    EXPECT_TRUE(dialog.isVisible()) << "Return alone does not close the dialog";

    // A disabled default button is not pressed, and no other is in its place.
    presses.clear();
    yes->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(no, Qt::Key_Return);
    EXPECT_TRUE(presses.isEmpty()) << presses.join(',').toStdString();
}

TEST_F(Buttons, WithoutADefaultButtonReturnPressesNothing)
{
    showPlain();
    for (QWidget* focus : std::initializer_list<QWidget*> { yes, no, field }) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
    }
    EXPECT_TRUE(presses.isEmpty()) << presses.join(',').toStdString();
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(Buttons, EscapeClicksTheCancelButtonOnly)
{
    showPlain();
    // None set: nothing happens and the dialog stays.
    QTest::keyClick(field, Qt::Key_Escape);
    dialog.reject();
    EXPECT_TRUE(presses.isEmpty()) << presses.join(',').toStdString();
    EXPECT_TRUE(dialog.isVisible());

    dialog.setCancelButton(no);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(yes, Qt::Key_Escape);
    dialog.reject();
    EXPECT_EQ(presses, QStringList({ "no", "no", "no" }));
    EXPECT_TRUE(dialog.isVisible()) << "this cancel button does not close the dialog";

    no->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(presses.size(), 3) << "a disabled cancel button is not pressed";
}

// A close asked for from outside the dialog, by the window system (a close box, Alt+F4) or by the
// program (its end asks every window): refused, with nothing pressed, and the dialog goes on
// until one of its buttons closes it. A dialog that allows it has the close press its cancel
// button instead.
TEST_F(Buttons, ACloseFromOutsideIsRefusedAndPressesNothingUnlessItMayCancel)
{
    dialog.setDefaultButton(yes);
    dialog.setCancelButton(no);
    QObject::connect(yes, &QPushButton::clicked, &dialog, &ModalDialog::Close);
    QObject::connect(no, &QPushButton::clicked, &dialog, &ModalDialog::Close);
    int closings = 0;
    QObject::connect(&dialog, &ModalDialog::Closing, [&closings] { ++closings; });
    struct Case {
        const char* how;
        std::function<bool(ModalDialog&)> close;
    };
    const Case cases[] = {
        { "the window system", [](ModalDialog& d) { return closeAsTheWindowSystem(&d); } },
        { "the program", [](ModalDialog& d) { return d.close(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        presses.clear();
        closings = 0;
        dialog.setOutsideCloseCancels(false);
        bool accepted = true, shownAfter = false;
        EXPECT_TRUE(runModal(dialog, [&] {
            field->setText(QStringLiteral("typed"));
            accepted = c.close(dialog);
            // Whatever the close left queued runs before the dialog is looked at.
            QCoreApplication::processEvents();
            shownAfter = dialog.isVisible();
            yes->click();
        }));
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(shownAfter) << "the close left the dialog open";
        EXPECT_EQ(presses, QStringList { "yes" }) << "only its button closed it";
        EXPECT_EQ(closings, 1);
        EXPECT_EQ(field->text(), QStringLiteral("typed"));

        presses.clear();
        dialog.setOutsideCloseCancels(true);
        EXPECT_TRUE(runModal(dialog, [&] { c.close(dialog); }));
        EXPECT_EQ(presses, QStringList { "no" }) << "the close pressed the cancel button";
        EXPECT_EQ(closings, 2);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(Buttons, CloseRaisesClosingWhileShownThenEndsShowModalOnce)
{
    dialog.setCancelButton(no);
    QObject::connect(no, &QPushButton::clicked, &dialog, &ModalDialog::Close);
    int closings = 0;
    bool shownWhileClosing = false;
    QObject::connect(&dialog, &ModalDialog::Closing, [&] {
        ++closings;
        shownWhileClosing = dialog.isVisible();
        dialog.Close(); // a handler closing again changes nothing
    });

    EXPECT_TRUE(runModal(dialog, [&] { QTest::keyClick(field, Qt::Key_Escape); }));
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(shownWhileClosing);
    EXPECT_FALSE(dialog.isVisible());
    dialog.Close();
    EXPECT_EQ(closings, 1) << "a closed dialog does not close again";

    // Shown again, it closes again.
    EXPECT_TRUE(runModal(dialog, [&] { no->click(); }));
    EXPECT_EQ(closings, 2);
    EXPECT_TRUE(runModal(dialog, [&] {
        dialog.Close();
        dialog.Close();
    }));
    EXPECT_EQ(closings, 3);
}

TEST_F(Buttons, AClosingHandlerMayDestroyTheDialog)
{
    auto* owned = new ModalDialog(100, 100);
    int closings = 0;
    QObject::connect(owned, &ModalDialog::Closing, [&] {
        ++closings;
        delete owned;
        owned = nullptr;
    });
    owned->show();
    owned->Close();
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(owned, nullptr);
}

} // namespace

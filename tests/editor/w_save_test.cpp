// The save prompt: its layout, and the answer the editor finds in it while it closes.

#include "w_save.h"
#include "windowsystemclose.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the save prompt from two sides: how it looks and takes the keyboard before any answer,
// and what a listener to Closing reads from it once it is answered. The second test shows a fresh
// prompt for each row of its table and acts on it from timers that run while ShowModal is still
// waiting. The values caught inside the Closing handler are compared after ShowModal returns, so
// they show the prompt's state during the close and not after it.
TEST(W_Save, LayoutTextsAndKeyboardOrder)
{
    W_Save prompt;
    EXPECT_EQ(prompt.windowTitle(), "Quorvel");
    EXPECT_EQ(prompt.minimumSize(), QSize(286, 318));
    EXPECT_EQ(prompt.maximumSize(), QSize(286, 318));
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(prompt.save);

    struct Row {
        QWidget* control;
        const char* name;
        QRect rect;
        const char* text;
    };
    const Row rows[] = {
        { prompt.pb_ok(), "pb_ok", { 20, 246, 246, 22 }, "Yes" },
        { prompt.pb_close(), "pb_close", { 20, 278, 246, 22 }, "No" },
        { prompt.l_name(), "l_name", { 20, 20, 220, 20 }, "Would you like to save changes ?" },
        { prompt.tf_name(), "tf_name", { 20, 84, 246, 24 }, "" },
        { prompt.l_name1(), "l_name1", { 20, 52, 220, 20 }, "Name :" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.control->objectName(), QString::fromLatin1(row.name));
        // The lookup goes by object name through the prompt's descendants, so it also proves that
        // the control belongs to the prompt.
        EXPECT_EQ(prompt.findChild<QWidget*>(QString::fromLatin1(row.name)), row.control);
        EXPECT_EQ(row.control->geometry(), row.rect);
        EXPECT_TRUE(row.control->isEnabled());
        QString text;
        // Labels and buttons are told apart by cast and whatever remains is treated as a line
        // edit, so a row with another kind of widget would need its own branch here.
        if (auto* label = qobject_cast<QLabel*>(row.control))
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(row.control))
            text = button->text();
        else
            text = static_cast<QLineEdit*>(row.control)->text();
        EXPECT_EQ(text, QString::fromUtf8(row.text));
    }
    EXPECT_EQ(QFontInfo(prompt.tf_name()->font()).pixelSize(), 14); // layout points: pixels
    EXPECT_EQ(prompt.pb_ok()->font(), QApplication::font(prompt.pb_ok()));
    EXPECT_EQ(prompt.tf_name()->maxLength(), 32767) << "no length limit of its own";
    EXPECT_EQ(prompt.defaultButton(), prompt.pb_ok());
    EXPECT_EQ(prompt.cancelButton(), prompt.pb_close());
    EXPECT_FALSE(prompt.l_name()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Keyboard focus starts on Yes and moves Yes, No, the name field.
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    QApplication::setActiveWindow(&prompt);
    EXPECT_EQ(prompt.focusWidget(), prompt.pb_ok());
    QStringList order;
    QWidget* at = prompt.pb_ok();
    // The focus chain is a ring that also holds widgets Tab does not stop at, which the inner loop
    // skips. Steps 0, 1 and 2 record Yes, No and the name field, and the last move must land on
    // Yes again.
    for (int step = 0; step < 3; ++step) {
        order << at->objectName();
        at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus))
            at = at->nextInFocusChain();
    }
    EXPECT_EQ(order, QStringList({ "pb_ok", "pb_close", "tf_name" }));
    EXPECT_EQ(at, prompt.pb_ok()) << "round again";
}

TEST(W_Save, TheAnswerIsInPlaceWhenTheEditorReadsItWhileThePromptCloses)
{
    struct Case {
        const char* name;
        std::function<void(W_Save&)> answer;
        QString typedName;
        bool save;
    };
    const Case cases[] = {
        { "Yes", [](W_Save& p) { QTest::mouseClick(p.pb_ok(), Qt::LeftButton); }, "Hall", true },
        { "Return in the name field", [](W_Save& p) { QTest::keyClick(p.tf_name(), Qt::Key_Return); }, "",
            true },
        { "Return while No has the focus",
            [](W_Save& p) {
                // No holds the focus, yet the row expects save to be true: Return must reach the
                // default button, not the focused one.
                p.pb_close()->setFocus();
                QTest::keyClick(p.pb_close(), Qt::Key_Return);
            },
            "Hall 2", true },
        { "No", [](W_Save& p) { QTest::mouseClick(p.pb_close(), Qt::LeftButton); }, "Hall", false },
        { "Escape", [](W_Save& p) { QTest::keyClick(p.tf_name(), Qt::Key_Escape); }, "Hall", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W_Save prompt;
        prompt.tf_name()->setText(QStringLiteral("Hall"));
        int closings = 0;
        // The starting values are the opposite of what a Yes row expects, so a Closing that never
        // came could not pass for a good answer.
        bool saveSeen = false, yesEnabledSeen = true, shownSeen = false;
        QString nameSeen;
        QObject::connect(&prompt, &ModalDialog::Closing, [&] {
            ++closings;
            saveSeen = prompt.save;
            yesEnabledSeen = prompt.pb_ok()->isEnabled();
            shownSeen = prompt.isVisible();
            nameSeen = prompt.tf_name()->text();
        });
        bool forced = false;
        // A close asked for by the window system (a close box, Alt+F4) or by the program before
        // the answer leaves the prompt open and unanswered: only Yes and No close it.
        bool stayedOpen = false;
        QTimer::singleShot(0, &prompt, [&] {
            // Replaces the "Hall" set before showing, so the "Hall 2" row fails if the listener
            // finds the earlier text, and the empty row shows that Yes needs no name.
            prompt.tf_name()->setText(c.typedName);
            const bool refused = !closeAsTheWindowSystem(&prompt) && !prompt.close();
            QCoreApplication::processEvents();
            // Must be worked out before the answer, which raises Closing and ends the prompt.
            stayedOpen = refused && prompt.isVisible() && closings == 0 && !prompt.save;
            c.answer(prompt);
        });
        // Ends the modal loop if the answer did not, so the test fails instead of hanging. With
        // the prompt as context, the timer is dropped when the prompt is destroyed and cannot fire
        // into a later row.
        QTimer::singleShot(3000, &prompt, [&] {
            forced = true;
            prompt.done(0);
        });
        prompt.ShowModal();
        EXPECT_TRUE(stayedOpen);
        EXPECT_FALSE(forced) << "the answer closes the prompt";
        EXPECT_FALSE(prompt.isVisible());
        // One closing in total: the refused attempts raise none and the answer raises one.
        EXPECT_EQ(closings, 1);
        EXPECT_TRUE(shownSeen);
        EXPECT_EQ(saveSeen, c.save);
        EXPECT_EQ(yesEnabledSeen, !c.save) << "Yes is disabled before the prompt closes";
        EXPECT_EQ(nameSeen, c.typedName);
        EXPECT_EQ(prompt.save, c.save);
    }
}

} // namespace

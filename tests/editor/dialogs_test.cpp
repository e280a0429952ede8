// The loading window and the small dialogs that the editor opens.

#include "editorfixture.h"
#include "w_addscreen.h"
#include "w_control.h"
#include "w_ide.h"
#include "w_load.h"
#include "w_more.h"
#include "w_updatescreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Builds the loading window and four small dialogs directly, with no project loaded, and checks
// the state each starts in and how the dialogs end. The loading window gets a bare editor window
// as its source and has to offer no close button, a fixed size and a bar at 0. The dialogs run in
// their real modal loop, where posted timers play the user. The last test checks that the
// accessors return the same widgets that a lookup by object name finds.
TEST(W_Load, StartsAtInitializingWithAnEmptyBarOverItsWindow)
{
    BareEditorWindow window(QStringLiteral("3"));
    W_Load load(&window);
    EXPECT_EQ(load.mysource, &window);
    EXPECT_EQ(load.windowTitle(), "Untitled");
    EXPECT_EQ(load.minimumSize(), QSize(600, 118));
    EXPECT_EQ(load.maximumSize(), QSize(600, 118));
    EXPECT_FALSE(load.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NE(load.windowModality(), Qt::NonModal);
    ASSERT_NE(load.l_action(), nullptr);
    ASSERT_NE(load.pb_action(), nullptr);
    EXPECT_EQ(load.findChild<QLabel*>("l_action"), load.l_action());
    EXPECT_EQ(load.findChild<QProgressBar*>("pb_action"), load.pb_action());
    EXPECT_EQ(load.l_action()->text(), "Initializing");
    EXPECT_EQ(load.pb_action()->minimum(), 0);
    EXPECT_EQ(load.pb_action()->maximum(), 100);
    EXPECT_EQ(load.pb_action()->value(), 0);
}

TEST(EditorDialogs, EachClosesThroughItsCancelButtonOrEscape)
{
    struct Case {
        const char* name;
        // A factory and not a finished dialog, because the case runs twice, once per way of
        // closing, and each run needs a dialog that has not been closed yet.
        std::function<std::unique_ptr<ModalDialog>()> make;
        QSize size;
        const char* title;
    };
    const Case cases[] = {
        { "W_Control", [] { return std::make_unique<W_Control>(); }, { 532, 278 }, "Control" },
        { "W_AddScreen", [] { return std::make_unique<W_AddScreen>(); }, { 286, 326 }, "Screen" },
        { "W_More", [] { return std::make_unique<W_More>(); }, { 374, 314 }, "Project" },
        { "W_UpdateScreen", [] { return std::make_unique<W_UpdateScreen>(); }, { 286, 300 }, "Screen" },
    };
    for (const Case& c : cases) {
        for (bool escape : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (escape ? " Escape" : " Cancel"));
            std::unique_ptr<ModalDialog> dialog = c.make();
            EXPECT_EQ(dialog->windowTitle(), c.title);
            EXPECT_EQ(dialog->size(), c.size);
            auto* cancel = dialog->findChild<QPushButton*>("pb_close");
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), "Cancel");
            EXPECT_EQ(dialog->cancelButton(), cancel);
            int closings = 0;
            QObject::connect(dialog.get(), &ModalDialog::Closing, [&] { ++closings; });
            bool forced = false;
            // Posted before ShowModal(), which returns when the dialog has closed: the timer fires
            // inside its event loop. The dialog as context drops the timer if the dialog is
            // destroyed first.
            QTimer::singleShot(0, dialog.get(), [&] {
                if (escape)
                    QTest::keyClick(dialog.get(), Qt::Key_Escape);
                else
                    QTest::mouseClick(cancel, Qt::LeftButton);
            });
            // Ends the modal loop after 3 s if neither the click nor the key did, so a dialog that
            // ignores them fails on the forced flag and does not hang the run.
            QTimer::singleShot(3000, dialog.get(), [&] {
                forced = true;
                dialog->done(0);
            });
            dialog->ShowModal();
            EXPECT_FALSE(forced);
            // One signal per closing: 0 would mean that listeners miss it, 2 that they run twice.
            EXPECT_EQ(closings, 1);
        }
    }
}

TEST(EditorDialogs, CarryTheFieldsTheEditorFills)
{
    W_Control palette;
    EXPECT_EQ(palette.source, nullptr);
    W_AddScreen add;
    EXPECT_EQ(add.source, nullptr);

    W_More more;
    EXPECT_EQ(more.source, nullptr);
    ASSERT_NE(more.tf_backcolor(), nullptr);
    EXPECT_EQ(more.findChild<QLineEdit*>("tf_backcolor"), more.tf_backcolor());

    W_UpdateScreen screen;
    EXPECT_EQ(screen.source, nullptr);
    EXPECT_EQ(screen.element, nullptr);
    // The accessors return different widget types, so they are held as QWidget pointers and one
    // loop can check them all.
    const std::pair<QWidget*, const char*> fields[] = {
        { screen.tf_uniquekey(), "tf_uniquekey" },
        { screen.tf_name(), "tf_name" },
        { screen.l_wih(), "l_wih" },
    };
    for (const auto& [field, name] : fields) {
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(screen.findChild<QWidget*>(QString::fromLatin1(name)), field) << name;
    }
}

} // namespace

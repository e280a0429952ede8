// The add-control palette: its layout and keyboard order, leaving it without adding anything, and
// each add button through the editor's "Add Control" on projects of the stand-in.

#include "bevelbutton.h"
#include "editorfixture.h"
#include "marloxlistbox.h"
#include "projects.h"
#include "w_control.h"
#include "windowsystemclose.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QJsonObject>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using standin::Projects;

namespace {

// Qt strings are turned into std::string before they reach an expectation, so that a failed
// comparison prints readable text.
std::string str(const QString& text)
{
    return text.toStdString();
}

// Joins the entries with " / ", so one comparison covers content, order and number of entries, and
// a failure shows the whole list on one line. An empty list gives an empty string, the same as a
// list holding one empty entry.
std::string str(const QStringList& texts)
{
    return texts.join(QStringLiteral(" / ")).toStdString();
}

// Gives "true" or "false" rather than 1 or 0, so that flags can stand in the same text lists as
// names and numbers.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Every field of a control record, by name, as text.
std::map<std::string, std::string> fields(const QVControl& c)
{
    // Takes qint64 so that narrower integer fields widen into it and one helper serves them all.
    const auto n = [](qint64 v) { return str(QString::number(v)); };
    const auto b = [](bool v) { return str(flag(v)); };
    // The map sorts by key, so the order of the entries here doesn't matter. The keys must match
    // those in addedControl() exactly, because the add-button test compares both maps by size and
    // then key by key. A picture is reduced to present or absent; its pixels aren't compared.
    return {
        { "active", b(c.active) },
        { "fontalign", n(c.fontalign) },
        { "fontbold", b(c.fontbold) },
        { "fontitalic", b(c.fontitalic) },
        { "fontname", str(c.fontname) },
        { "fontsize", n(c.fontsize) },
        { "fontunderline", b(c.fontunderline) },
        { "height", n(c.height) },
        { "left", n(c.left) },
        { "name", str(c.name) },
        { "selected", b(c.selected) },
        { "top", n(c.top) },
        { "type", str(c.type) },
        { "value", str(c.value) },
        { "width", n(c.width) },
        { "image", c.image.isNull() ? "none" : "a picture" },
        { "image_check", b(c.image_check) },
        { "resize", b(c.resize) },
        { "autorefresh", b(c.autorefresh) },
        { "control_move", b(c.control_move) },
        { "control_resize", b(c.control_resize) },
        { "delay", n(c.delay) },
        { "prefix", str(c.prefix) },
        { "sufix", str(c.sufix) },
        { "param", str(c.param) },
        { "jsonvalue", str(c.jsonvalue) },
        { "json_check", b(c.json_check) },
        { "username", str(c.username) },
        { "password", str(c.password) },
        { "enabled", b(c.enabled) },
        { "visible", b(c.visible) },
        { "datetime_visible", b(c.datetime_visible) },
        { "datetime_day", str(c.datetime_day) },
        { "datetime_timestart", n(c.datetime_timestart) },
        { "datetime_timestop", n(c.datetime_timestop) },
        { "fontcolor", str(c.fontcolor) },
        { "id", n(c.id) },
        { "do_refresh", b(c.do_refresh) },
        { "delay_refresh", n(c.delay_refresh) },
    };
}

// The fields of a control that the palette has just added and the editor made active.
std::map<std::string, std::string> addedControl(const char* type, const char* name, const char* value,
    qint64 width, qint64 height, const char* fontname, qint64 fontsize)
{
    // Only the seven parameters differ between kinds; everything else is fixed here for all of
    // them, including the place 20, 20. A new control is expected with "active" true but
    // "selected" false: the two flags are separate, and the selected row of the list doesn't show
    // up in the record's "selected" field.
    return {
        { "active", "true" },
        { "fontalign", "0" },
        { "fontbold", "false" },
        { "fontitalic", "false" },
        { "fontname", fontname },
        { "fontsize", std::to_string(fontsize) },
        { "fontunderline", "false" },
        { "height", std::to_string(height) },
        { "left", "20" },
        { "name", name },
        { "selected", "false" },
        { "top", "20" },
        { "type", type },
        { "value", value },
        { "width", std::to_string(width) },
        { "image", "none" },
        { "image_check", "false" },
        { "resize", "false" },
        { "autorefresh", "false" },
        { "control_move", "false" },
        { "control_resize", "false" },
        { "delay", "0" },
        { "prefix", "" },
        { "sufix", "" },
        { "param", "" },
        { "jsonvalue", "" },
        { "json_check", "false" },
        { "username", "" },
        { "password", "" },
        { "enabled", "true" },
        { "visible", "true" },
        { "datetime_visible", "false" },
        { "datetime_day", "" },
        { "datetime_timestart", "0" },
        { "datetime_timestop", "0" },
        { "fontcolor", "&h00ffffff" },
        { "id", "0" },
        { "do_refresh", "false" },
        { "delay_refresh", "0" },
    };
}

TEST(W_Control, LayoutMatchesTheWindowTable)
{
    W_Control palette;
    EXPECT_EQ(palette.windowTitle(), "Control");
    EXPECT_EQ(palette.minimumSize(), QSize(532, 278));
    EXPECT_EQ(palette.maximumSize(), QSize(532, 278));
    // Each hint is tested on its own and streamed as a number, so a failure tells which of the
    // four title bar buttons is still offered.
    for (Qt::WindowType hint : { Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
             Qt::WindowMaximizeButtonHint, Qt::WindowFullscreenButtonHint }) {
        EXPECT_FALSE(palette.windowFlags() & hint) << int(hint);
    }
    EXPECT_EQ(palette.windowModality(), Qt::ApplicationModal);
    // Cancel is registered as the cancel button, while no button is the default one. The keyboard
    // test below relies on the second part: Return must not press anything.
    EXPECT_EQ(palette.cancelButton(), palette.pb_close());
    EXPECT_EQ(palette.defaultButton(), nullptr);
    // No editor has been assigned, so the palette starts without a target. The editor's own
    // palettes are checked for the opposite in addControl().
    EXPECT_EQ(palette.source, nullptr);

    struct Row {
        QPushButton* control;
        const char* name;
        const char* className;
        const char* caption;
        QRect rect;
        bool enabled;
    };
    // The columns start at 20, 188 and 356 and are 156 wide, which leaves gaps of 12 (20 + 156 =
    // 176, then 188). The last column ends at 356 + 156 = 512, as does Cancel with 20 + 492, so
    // the window width of 532 leaves a margin of 20 on both sides.
    const Row rows[] = {
        { palette.pb_close(), "pb_close", "QPushButton", "Cancel", { 20, 238, 492, 22 }, true },
        { palette.bb_addlabel(), "bb_addlabel", "BevelButton", "Label", { 20, 20, 156, 60 }, true },
        { palette.bb_adddatetime(), "bb_adddatetime", "BevelButton", "Date && time", { 188, 20, 156, 60 },
            true },
        { palette.bb_addjason(), "bb_addjason", "BevelButton", "Json data", { 356, 20, 156, 60 }, true },
        { palette.bb_addpictureurl(), "bb_addpictureurl", "BevelButton", "Image URL", { 188, 92, 156, 60 },
            true },
        { palette.bb_addweatherforcast(), "bb_addweatherforcast", "BevelButton", "Weather 3 days forecast",
            { 20, 164, 156, 60 }, true },
        { palette.bb_addpicture(), "bb_addpicture", "BevelButton", "Picture", { 20, 92, 156, 60 }, true },
        { palette.bb_addwebcam(), "bb_addwebcam", "BevelButton", "Webcam", { 356, 92, 156, 60 }, true },
        // Two pixels below the rest of its row.
        { palette.bb_addweathercondition(), "bb_addweathercondition", "BevelButton", "Current Weather",
            { 188, 166, 156, 60 }, true },
        { palette.bb_addwebcam1(), "bb_addwebcam1", "BevelButton", "Slideshow (soon)", { 356, 164, 156, 60 },
            false },
    };
    // The search is recursive and covers every button class, so a button added to the palette
    // without a row in the table fails here.
    EXPECT_EQ(palette.findChildren<QAbstractButton*>().size(), qsizetype(std::size(rows)));

    // The window has to be shown first, since isVisible() is false for the children of a window
    // that was never shown.
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test before the pointer is dereferenced in the lines below.
        ASSERT_NE(row.control, nullptr);
        // The object name has to lead to the same widget as the accessor. The add-button test
        // finds its buttons by these names, and the tab order test reports them.
        EXPECT_EQ(palette.findChild<QWidget*>(QString::fromLatin1(row.name)), row.control);
        // The class name comes from the meta-object, so BevelButton must have one of its own; a
        // subclass without it would report "QPushButton" here.
        EXPECT_STREQ(row.control->metaObject()->className(), row.className);
        EXPECT_EQ(row.control->geometry(), row.rect);
        EXPECT_EQ(row.control->text(), QString::fromUtf8(row.caption));
        // "&&" is a plain ampersand: no caption defines an access key.
        EXPECT_TRUE(QKeySequence::mnemonic(row.control->text()).isEmpty());
        EXPECT_EQ(row.control->isEnabled(), row.enabled);
        EXPECT_TRUE(row.control->isVisible());
        EXPECT_EQ(row.control->focusPolicy(), Qt::StrongFocus);
        // An auto-default button in a dialog becomes the default when it gets the focus, and
        // Return would then press it. Both properties must therefore be off, not just isDefault().
        EXPECT_FALSE(row.control->isDown());
        EXPECT_FALSE(row.control->isDefault());
        EXPECT_FALSE(row.control->autoDefault());
    }
    palette.Close();
}

TEST(W_Control, TabWalksDownTheColumnsAndTheSlideshowStaysOut)
{
    W_Control palette;
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    // The key events below depend on keyboard focus inside the palette, so its window is made the
    // active one first.
    QApplication::setActiveWindow(&palette);
    EXPECT_EQ(palette.focusWidget(), palette.bb_addlabel()) << "the first in the keyboard order";

    // Sets the starting point explicitly, so the walk begins at the label button even if the
    // expectation above has failed.
    palette.bb_addlabel()->setFocus(Qt::OtherFocusReason);
    QStringList order;
    // Nine of the ten buttons are enabled, so nine steps make a full round: the first lands on
    // bb_addpicture and the ninth is back on bb_addlabel. The name is recorded after each key
    // press, which is why the starting button comes last in the list.
    for (int step = 0; step < 9; ++step) {
        QTest::keyClick(palette.focusWidget(), Qt::Key_Tab);
        order << palette.focusWidget()->objectName();
    }
    EXPECT_EQ(str(order),
        str(QStringList({ "bb_addpicture", "bb_addweatherforcast", "pb_close", "bb_adddatetime",
            "bb_addpictureurl", "bb_addweathercondition", "bb_addjason", "bb_addwebcam", "bb_addlabel" })));
    // Going back from the first button wraps round to the last one. This also leaves the focus on
    // bb_addwebcam, where the checks that follow expect it.
    QTest::keyClick(palette.focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(palette.focusWidget(), palette.bb_addwebcam());

    // The placeholder neither takes the focus nor reports a press.
    QSignalSpy slideshowPressed(palette.bb_addwebcam1(), &QAbstractButton::clicked);
    // Qt ignores a focus request for a disabled widget and doesn't turn a mouse press on it into a
    // click, so the focus must stay on the webcam button.
    palette.bb_addwebcam1()->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(palette.bb_addwebcam1(), Qt::LeftButton);
    EXPECT_EQ(palette.focusWidget(), palette.bb_addwebcam());
    EXPECT_EQ(slideshowPressed.count(), 0);
    EXPECT_TRUE(palette.isVisible());

    // Return presses nothing, not even the focused button; Space presses it.
    QSignalSpy webcamPressed(palette.bb_addwebcam(), &QAbstractButton::clicked);
    QSignalSpy cancelPressed(palette.pb_close(), &QAbstractButton::clicked);
    // Return and the keypad's Enter are separate key codes in Qt, so both are tried. The spies on
    // the focused button and on Cancel must both stay at zero.
    QTest::keyClick(palette.focusWidget(), Qt::Key_Return);
    QTest::keyClick(palette.focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(webcamPressed.count(), 0);
    EXPECT_EQ(cancelPressed.count(), 0);
    EXPECT_TRUE(palette.isVisible());
    QTest::keyClick(palette.focusWidget(), Qt::Key_Space);
    // The count is a running total since the spy was created, so 1 means that Space alone produced
    // the press.
    EXPECT_EQ(webcamPressed.count(), 1) << "without an editor, nothing is added";
    palette.Close();
}

// The palette's bevel button on its own, in a plain dialog, where push buttons are auto-default
// unless told otherwise.
TEST(W_Control, BevelButtonIsPressedBySpaceOrClickButNeverByReturn)
{
    QDialog dialog;
    dialog.resize(300, 100);
    // The dialog is the parent and deletes the button when it goes out of scope.
    auto* bevel = new BevelButton(QStringLiteral("Fish && chips"), &dialog);
    bevel->setGeometry(120, 10, 150, 60);
    EXPECT_EQ(bevel->Caption(), "Fish && chips");
    EXPECT_TRUE(QKeySequence::mnemonic(bevel->Caption()).isEmpty());
    QSignalSpy pressed(bevel, &QAbstractButton::clicked);

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    // The click does two jobs: it gives the first press, and it puts the focus on the button so
    // that the Return below reaches a focused button. The total goes from 1 after the click,
    // through an unchanged 1 after Return, to 2 after Space.
    QTest::mouseClick(bevel, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(dialog.focusWidget(), bevel) << "a click takes the focus";
    QTest::keyClick(bevel, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_FALSE(bevel->isDefault());
    QTest::keyClick(bevel, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 2);

    // Qt takes the focus away from a widget that gets disabled. After that neither a click nor an
    // explicit focus request may have an effect, so the total stays at 2.
    bevel->setEnabled(false);
    EXPECT_NE(dialog.focusWidget(), bevel);
    QTest::mouseClick(bevel, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 2);
    bevel->setFocus();
    EXPECT_NE(dialog.focusWidget(), bevel);
}

// Shared steps of the tests that go through the editor. openWith() puts a project into the
// server's store and opens it, addControl() runs the palette once and fills the recording fields
// below, and rows(), inspector() and activeFlags() turn what the editor shows into text. The
// recordings are valid once addControl() has returned.
class W_ControlTest : public EditorFixture {
protected:
    // Opens a project of the stand-in holding `count` controls, the first of them active when
    // there is one, and the project not modified.
    Quorvel& openWith(int count)
    {
        // The store calls report a failure by returning 0; the text in `error` then goes into the
        // test's message.
        QString error;
        const qint64 id = Projects::addProject(server().store(), 7, "Lobby", 1280, 720, "&h00000000", &error);
        EXPECT_NE(id, 0) << str(error);
        // The old controls lie at 300 + i, 200 + i with a size of 50 by 30, well away from the 20,
        // 20 of a new one. The third, for instance, is Old2 at 302, 202, so a mix-up of old and
        // new shows in the Inspector's values.
        for (int i = 0; i < count; ++i) {
            const QJsonObject record { { "name", QStringLiteral("Old%1").arg(i) }, { "type", "label" },
                { "left", 300 + i }, { "top", 200 + i }, { "width", 50 }, { "height", 30 } };
            EXPECT_NE(Projects::addControl(server().store(), id, record, &error), 0) << str(error);
        }
        Quorvel& qv = open(id);
        EXPECT_EQ(qv.liste.size(), count);
        // An empty project has no index 0 to click.
        if (count > 0)
            qv.Click(0);
        // Cleared last, so that nothing done while opening or clicking can leave the flag set; the
        // tests later expect the palette itself to have set it.
        qv.modified = false;
        return qv;
    }

    QStringList rows() const
    {
        // One entry per row in the order shown, made of the row tag, the name and the type, such
        // as "0|Old0|label".
        MarloxListBox* list = window->lb_control();
        QStringList all;
        for (int i = 0; i < list->RowCount(); ++i)
            all << list->RowTagAt(i) + "|" + list->CellTextAt(i, 0) + "|" + list->CellTextAt(i, 1);
        return all;
    }
    QStringList inspector() const
    {
        // The order is name, left, top, width, height, and the expected lists in the tests have to
        // keep to it.
        return { window->tf_control_name()->text(), window->tf_control_left()->text(),
            window->tf_control_top()->text(), window->tf_control_width()->text(),
            window->tf_control_height()->text() };
    }
    QStringList activeFlags(const Quorvel& qv) const
    {
        QStringList flags;
        for (const QVControlRef& c : qv.liste)
            flags << flag(c->active);
        return flags;
    }

    // Runs the editor's "Add Control" with `act` answering the palette when it shows (queued, so
    // that the palette's own loop runs it). Whatever modal dialog opens after the palette is
    // cancelled at once. Records in `events`, in order: each refill of the control list, the
    // palette closing and then hidden, and each other dialog showing.
    void addControl(Quorvel& qv, const std::function<void(W_Control*)>& act)
    {
        // `dialogs` isn't cleared here but grows over several calls, so a test that counts dialogs
        // has to clear it beforehand.
        events.clear();
        palettes = 0;
        paletteSource = nullptr;
        // A QPointer turns null by itself when its object is destroyed. That is how the check at
        // the end can tell whether the palette has been deleted.
        QPointer<W_Control> palette;
        // An insertion at row 0 marks the start of a refill, so rows added further down don't
        // count again: three rows inserted at 0, 1 and 2 give one event, as would a single batch.
        // The connection is kept so that it can be undone below; the list outlives this call, and
        // a second call would otherwise record each refill twice.
        const QMetaObject::Connection refills = QObject::connect(window->lb_control()->model(),
            &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int) {
                if (first == 0)
                    events << QStringLiteral("refill");
            });
        DialogDriver driver([&](QDialog* dialog) {
            // The type tells the palette from any dialog that follows it. The palette's state is
            // noted here, before `act` has run, because the object may be gone by the time the
            // results are checked.
            if (auto* shown = qobject_cast<W_Control*>(dialog)) {
                ++palettes;
                palette = shown;
                paletteSource = shown->source;
                freshPalette = shown->bb_addlabel()->isEnabled() && !shown->bb_addwebcam1()->isEnabled()
                    && !shown->bb_addlabel()->isDown();
                // Closing comes before finished, so the list and the Inspector are captured at the
                // moment the palette starts to close, ahead of whatever the editor does next. For
                // an empty list the index is -1, and value() then gives an empty string instead of
                // failing.
                QObject::connect(shown, &ModalDialog::Closing, [&] {
                    events << QStringLiteral("closing");
                    atClosing = { QString::number(window->lb_control()->SelectedRowIndex()),
                        rows().value(rows().size() - 1), inspector().join(',') };
                });
                QObject::connect(shown, &QDialog::finished, [&] { events << QStringLiteral("hidden"); });
                // The lambda runs after this callback has returned, so it holds its own copies of
                // `act` and `shown`. With `shown` as the context object, the timer is dropped if
                // the palette is destroyed first.
                QTimer::singleShot(0, shown, [act, shown] { act(shown); });
                return;
            }
            events << QStringLiteral("dialog");
            // Builds texts such as "SomeDialog selected 2", with " over the palette" after the
            // class name if the palette was still visible. The add-button test checks the ending
            // and the absence of the middle part.
            dialogs << QString::fromLatin1(dialog->metaObject()->className())
                    + (palette && palette->isVisible() ? " over the palette" : "") + " selected "
                    + QString::number(window->lb_control()->SelectedRowIndex());
            QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        // Returns only after the palette, and any modal dialog after it, has ended, so everything
        // below looks at the finished result.
        qv.AddControl();
        // Must match the connect above, because the lambda writes into this fixture on every later
        // refill.
        QObject::disconnect(refills);
        // The pointer check below has meaning only together with this count, since the QPointer is
        // also null if no palette ever appeared.
        EXPECT_EQ(palettes, 1);
        EXPECT_EQ(paletteSource, &qv);
        EXPECT_TRUE(freshPalette);
        EXPECT_TRUE(palette.isNull()) << "the editor dropped the palette";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    QStringList events;
    QStringList dialogs;
    // Three entries taken as the palette closes: the selected row index, the text of the last row,
    // and the Inspector's values joined with commas.
    QStringList atClosing;
    int palettes = 0;
    Quorvel* paletteSource = nullptr;
    // True if the palette came up with the label button enabled and not pressed and the slideshow
    // button disabled.
    bool freshPalette = false;
};

TEST_F(W_ControlTest, LeavingThePaletteAddsNothingButTheProjectCountsAsModified)
{
    struct Case {
        const char* how;
        std::function<void(W_Control*)> act;
    };
    // Escape goes to the focused child, or to the palette itself when nothing has the focus. A
    // button doesn't use that key, so it travels up to the dialog.
    const Case cases[] = {
        { "Cancel", [](W_Control* p) { QTest::mouseClick(p->pb_close(), Qt::LeftButton); } },
        { "Escape",
            [](W_Control* p) { QTest::keyClick(p->focusWidget() ? p->focusWidget() : p, Qt::Key_Escape); } },
        // Where the window manager offers a close all the same, it ends the palette as Cancel.
        { "the window system's close", [](W_Control* p) { closeAsTheWindowSystem(p); } },
    };
    Quorvel& qv = openWith(3);
    // Makes the middle control active instead of the first one that openWith() chose, so a
    // selection that fell back to row 0 or jumped to the end would be noticed.
    qv.Click(1);
    const QList<QVControlRef> before = qv.liste;
    const QStringList rowsBefore = rows();
    const QStringList inspectorBefore = inspector();
    ASSERT_EQ(str(rowsBefore), "0|Old0|label / 1|Old1|label / 2|Old2|label");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each round leaves the flag set, so without this reset the later rounds would pass the
        // last check without proving anything.
        qv.modified = false;
        addControl(qv, c.act);
        // Neither "refill" nor "dialog" may appear: the list isn't rebuilt and no property dialog
        // follows when the palette is left without a choice.
        EXPECT_EQ(str(events), "closing / hidden");
        EXPECT_EQ(qv.liste, before);
        EXPECT_EQ(str(activeFlags(qv)), "false / true / false");
        EXPECT_EQ(str(rows()), str(rowsBefore));
        EXPECT_EQ(window->lb_control()->SelectedRowIndex(), 1);
        EXPECT_EQ(str(inspector()), str(inspectorBefore));
        EXPECT_TRUE(qv.modified);
    }
}

TEST_F(W_ControlTest, EachAddButtonAppendsItsKindSelectsItAndThenOpensItsDialog)
{
    struct Case {
        const char* button;
        bool byKeyboard; // Space on the focused button, else a mouse click
        int existing; // controls in the project before
        const char* type;
        const char* name;
        const char* value;
        qint64 width, height;
        const char* fontname;
        qint64 fontsize;
    };
    // Two sizes occur, 100 by 40 and 200 by 200. The font doesn't follow from the size: the
    // current weather control is 200 by 200 and still has Arial 16, while the other large kinds
    // have no font name and size 0. The number of existing controls runs from 0 to 3, so appending
    // to an empty project is covered too.
    const Case cases[] = {
        { "bb_addlabel", false, 0, "label", "Label", "", 100, 40, "Arial", 16 },
        { "bb_adddatetime", true, 2, "datetime", "DateTime", "short-short", 100, 40, "Arial", 16 },
        { "bb_addjason", false, 1, "jsondata", "Json", "", 100, 40, "Arial", 16 },
        { "bb_addpictureurl", false, 3, "pictureurl", "picture from url", "", 200, 200, "", 0 },
        { "bb_addweatherforcast", false, 2, "weatherforecast", "Weather forecast", "", 200, 200, "", 0 },
        { "bb_addpicture", true, 1, "picturefile", "Picture from file", "0", 200, 200, "", 0 },
        { "bb_addwebcam", false, 2, "webcam", "webcam", "", 200, 200, "", 0 },
        { "bb_addweathercondition", false, 3, "weathercondition", "Weather current", "", 200, 200, "Arial",
            16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Quorvel& qv = openWith(c.existing);
        const QList<QVControlRef> before = qv.liste;
        const QStringList rowsBefore = rows();
        // Needed in each round, because addControl() keeps the entries of earlier calls and the
        // limit of one dialog below would count them.
        dialogs.clear();

        // Capturing the case by reference is fine, as the function is called while addControl() is
        // still running.
        addControl(qv, [&c](W_Control* p) {
            auto* button = p->findChild<BevelButton*>(QString::fromLatin1(c.button));
            ASSERT_NE(button, nullptr);
            if (c.byKeyboard) {
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
            } else {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });

        // Appended at index n, the earlier records untouched and no longer active.
        ASSERT_EQ(qv.liste.size(), c.existing + 1);
        EXPECT_EQ(qv.liste.mid(0, c.existing), before);
        // With two existing controls this becomes "false / false / true": exactly one control is
        // active, and it is the new one.
        QStringList flags(c.existing, QStringLiteral("false"));
        flags << QStringLiteral("true");
        EXPECT_EQ(str(activeFlags(qv)), str(flags));

        const auto expected
            = addedControl(c.type, c.name, c.value, c.width, c.height, c.fontname, c.fontsize);
        const auto actual = fields(*qv.liste.last());
        // With equal sizes, finding each expected key in the loop below means that both maps have
        // the same keys, so an extra field can't go unnoticed.
        ASSERT_EQ(actual.size(), expected.size());
        for (const auto& [field, value] : expected)
            EXPECT_EQ(actual.at(field), value) << field;

        // When the palette closed, the list ended with the new control, selected, and the
        // Inspector showed it; the property dispatch ran only after the palette had gone.
        const QString n = QString::number(c.existing);
        const QString lastRow = n + "|" + c.name + "|" + c.type;
        EXPECT_EQ(str(atClosing),
            str(QStringList({ n, lastRow,
                QStringList({ c.name, "20", "20", QString::number(c.width), QString::number(c.height) })
                    .join(',') })));
        // The dispatch refills the list after every dialog but the picture-URL and webcam ones.
        const bool dispatchRefills
            = QString::fromLatin1(c.type) != "pictureurl" && QString::fromLatin1(c.type) != "webcam";
        // Whether a property dialog opens is left open here, so its event is taken out and only
        // the order of refills and palette events is compared. The dialog's own conditions are
        // checked from `dialogs` below.
        QStringList order = events;
        order.removeAll(QStringLiteral("dialog"));
        EXPECT_EQ(
            str(order), dispatchRefills ? "refill / closing / hidden / refill" : "refill / closing / hidden");
        // By the time a property dialog shows, the palette must be hidden and the new row already
        // selected.
        for (const QString& shown : dialogs)
            EXPECT_TRUE(shown.endsWith(" selected " + n) && !shown.contains("over the palette"))
                << str(shown);
        EXPECT_LE(dialogs.size(), 1);

        QStringList rowsAfter = rowsBefore;
        rowsAfter << lastRow;
        EXPECT_EQ(str(rows()), str(rowsAfter));
        // The selection made while the palette was open is checked again only for the kinds whose
        // dispatch leaves the list alone; for the others the list has been refilled since.
        if (!dispatchRefills) {
            EXPECT_EQ(window->lb_control()->SelectedRowIndex(), c.existing);
        }
        EXPECT_EQ(str(inspector()),
            str(QStringList({ c.name, "20", "20", QString::number(c.width), QString::number(c.height) })));
        EXPECT_TRUE(window->pb_control_more()->isEnabled());
        EXPECT_TRUE(qv.modified);
    }
}

TEST_F(W_ControlTest, TwoPressesOfOneKindGiveTwoControlsOfTheSameNameAndPlace)
{
    Quorvel& qv = openWith(0);
    const auto pressJson = [](W_Control* p) { QTest::mouseClick(p->bb_addjason(), Qt::LeftButton); };
    // The project stays open between the two calls, so the second press meets a list that already
    // holds a control of the same kind.
    addControl(qv, pressJson);
    addControl(qv, pressJson);
    ASSERT_EQ(qv.liste.size(), 2);
    EXPECT_NE(qv.liste[0], qv.liste[1]);
    for (const QVControlRef& c : qv.liste) {
        EXPECT_EQ(c->name, "Json");
        EXPECT_EQ(c->type, "jsondata");
        EXPECT_EQ(c->left, 20);
        EXPECT_EQ(c->top, 20);
    }
    // The second control takes over the active state from the first. Names aren't made unique;
    // only the row tags, 0 and 1, tell the two rows apart.
    EXPECT_EQ(str(activeFlags(qv)), "false / true");
    EXPECT_EQ(str(rows()), "0|Json|jsondata / 1|Json|jsondata");
}

} // namespace

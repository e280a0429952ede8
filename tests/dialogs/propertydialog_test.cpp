// The frame's own contract with the dialogs built on it: its controls reach a dialog's handlers
// only once the dialog has finished building, and then once per change.

#include "popupmenu.h"
#include "propertydialog.h"
#include "segmentedbutton.h"
#include "w_datetime.h"
#include "w_label.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A dialog on the label dialog's frame that counts its previews and saves. While it builds, it
// changes frame controls as a dialog may when it sets up its own.
class CountingDialog : public PropertyDialog {
public:
    explicit CountingDialog(const Frame& frame) : PropertyDialog(frame)
    {
        if (tf_control_name())
            tf_control_name()->setText(QStringLiteral("while building"));
        tf_control_fontsize()->setText(QStringLiteral("12"));
        pm_control_fontname()->SetSelectedRowIndex(0);
        updatesWhileBuilding = updates;
        finishBuilding();
    }

    void Update() override { ++updates; }

    int updates = 0;
    int updatesWhileBuilding = -1;
    int saves = 0;

protected:
    void saveOwnFields() override { ++saves; }
};

QVControlRef labelRecord()
{
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("label");
    record->name = QStringLiteral("Greeting");
    record->fontsize = 16;
    return record;
}

void clickSegment(SegmentedButton* row, int index)
{
    QToolButton* button = row->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly).value(index);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(PropertyDialogFrame, ReachesTheDialogOnlyOnceBuiltAndOncePerChange)
{
    CountingDialog d(W_Label::frame());
    ASSERT_GE(d.pm_control_fontname()->RowCount(), 2) << "the installed fonts fill the menu";
    EXPECT_EQ(d.updatesWhileBuilding, 0) << "no frame control reached the dialog while it was built";

    d.setElement(labelRecord());
    d.Fill();
    EXPECT_GT(d.updates, 0) << "drawn when filled";

    // Each change of a frame control that the preview shows redraws it once.
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        { "the name", [&d] { d.tf_control_name()->setText(QStringLiteral("Other")); } },
        { "the font size", [&d] { d.tf_control_fontsize()->setText(QStringLiteral("30")); } },
        { "the font", [&d] { d.pm_control_fontname()->SetSelectedRowIndex(1); } },
        { "a style", [&d] { clickSegment(d.sb_fontstyle(), 0); } },
        { "the alignment", [&d] { clickSegment(d.sb_control_align(), 2); } },
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = d.updates;
        c.make();
        EXPECT_EQ(d.updates, before + 1);
    }

    // The frame's own handlers answer once built: "Save" runs the dialog's save steps once.
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.pb_save()->click();
    EXPECT_EQ(d.saves, 1);
    EXPECT_EQ(d.element()->name, QStringLiteral("Other"));
    EXPECT_EQ(d.element()->fontsize, 30);
    EXPECT_FALSE(d.isVisible()) << "\"Save\" closes the dialog";
}

// A frame whose preview shows no name (the date-time dialog's) leaves the preview alone when the
// name changes; its other controls still redraw it.
TEST(PropertyDialogFrame, ANameThatThePreviewDoesNotShowRedrawsNothing)
{
    const PropertyDialog::Frame frame = W_DateTime::frame();
    ASSERT_FALSE(frame.nameRedrawsPreview);
    CountingDialog d(frame);
    d.setElement(labelRecord());
    d.Fill();
    const int filled = d.updates;
    d.tf_control_name()->setText(QStringLiteral("Other"));
    EXPECT_EQ(d.updates, filled);
    d.tf_control_fontsize()->setText(QStringLiteral("30"));
    EXPECT_EQ(d.updates, filled + 1);
}

} // namespace

// The colour picker and the file chooser that a window holds: the platform's dialog by default,
// or the answer its owner put in its place.
#include "colorpicker.h"
#include "dialogdriver.h"
#include "openfiledialog.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ColorPickerTest, AnAnswerInPlaceOfTheDialogKeepsTheDialogsContract)
{
    const QColor start(0xab, 0xcd, 0xef);
    struct Case {
        const char* what;
        bool confirm;
        QColor answer;
        bool selected;
        QColor after;
    };
    const Case cases[] = {
        { "confirmed", true, QColor(0x12, 0x34, 0x56), true, QColor(0x12, 0x34, 0x56) },
        { "cancelled after changing the colour", false, QColor(0x12, 0x34, 0x56), false, start },
        { "confirmed with no colour", true, QColor(), false, start },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString prompt;
        QColor preset;
        const ColorPicker picker([&](QColor& color, const QString& text) {
            prompt = text;
            // Read before the next statement overwrites it: color is a reference that carries the
            // preset in and the answer out.
            preset = color;
            color = c.answer;
            return c.confirm;
        });
        QColor color = start;
        EXPECT_EQ(picker.Select(color, QStringLiteral("Select a Color")), c.selected);
        EXPECT_EQ(color, c.after);
        EXPECT_EQ(prompt, "Select a Color");
        EXPECT_EQ(preset, start);
    }
}

TEST(OpenFileDialogTest, AnAnswerInPlaceOfTheDialogIsAskedForTheMimeType)
{
    // The empty string plays a cancelled choice; Show must hand it back just as it does a path.
    for (const QString& answer : { QStringLiteral("/pictures/logo.jpg"), QString() }) {
        SCOPED_TRACE(answer.toStdString());
        QStringList asked;
        const OpenFileDialog chooser([&](const QString& mimeType) {
            asked << mimeType;
            return answer;
        });
        EXPECT_EQ(chooser.Show(QStringLiteral("image/jpeg")), answer);
        // Comparing the whole list also proves that the handler was asked exactly once per Show.
        EXPECT_EQ(asked, QStringList({ "image/jpeg" }));
    }
}

TEST(OpenFileDialogTest, WithoutAnAnswerTheDialogOffersOneExistingFileOfTheMimeType)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("logo.jpg"));
    {
        // The file has to exist, because a QFileDialog in ExistingFile mode does not accept a name
        // that is missing on disk. The inner scope closes it before the dialog opens.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const bool choose : { true, false }) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        QStringList filters;
        bool existingOnly = false;
        // Set up before Show, which returns only once the dialog has ended; the callback is what
        // ends it, by accept or reject.
        DialogDriver driver([&](QDialog* shown) {
            // Null for any other kind of dialog; filters and existingOnly then keep their initial
            // values and the expectations below fail.
            auto* dialog = qobject_cast<QFileDialog*>(shown);
            if (dialog) {
                filters = dialog->mimeTypeFilters();
                existingOnly = dialog->fileMode() == QFileDialog::ExistingFile
                    && dialog->acceptMode() == QFileDialog::AcceptOpen;
            }
            // The path typed into the dialog's name field, then the open button's accept. Any
            // other dialog is closed, so that the test fails instead of waiting.
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!choose || !name) {
                shown->reject();
                return;
            }
            name->setText(path);
            shown->accept();
        });
        EXPECT_EQ(OpenFileDialog().Show(QStringLiteral("image/jpeg")), choose ? path : QString());
        EXPECT_EQ(driver.shown, QStringList({ "QFileDialog" }));
        EXPECT_EQ(filters, QStringList({ "image/jpeg" }));
        EXPECT_TRUE(existingOnly);
    }
}

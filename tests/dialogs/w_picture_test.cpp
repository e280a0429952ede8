// The three picture dialogs: their forms, the preview they open with, the URL dialogs' "Test"
// against the stand-in, their saves, and the choice of a picture file with its size limit.

#include "budgetholder.h"
#include "canvas.h"
#include "canvaspixels.h"
#include "chosenfileread.h"
#include "controltable.h"
#include "datetimepicker.h"
#include "dialoginput.h"
#include "fetchsettled.h"
#include "files.h"
#include "fitpreviewpicture.h"
#include "graphics.h"
#include "heldfile.h"
#include "jsonapi.h"
#include "memorybudgets.h"
#include "openfiledialog.h"
#include "overridable.h"
#include "picturedecoder.h"
#include "picturememory.h"
#include "popupmenu.h"
#include "qvapi.h"
#include "readingbudget.h"
#include "segmentedbutton.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "w_picturefile.h"
#include "w_pictureurl.h"
#include "w_webcam.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace {

// The picture dialog of a record's kind, filled from it as the editor opens it.
struct FilledPictureDialog {
    explicit FilledPictureDialog(const QVControlRef& record)
    {
        if (record->isKind("picturefile")) {
            auto* file = new W_PictureFile;
            canvas = file->c_control_picture();
            dialog.reset(file);
        } else {
            auto* urlDialog
                = record->isKind("webcam") ? static_cast<UrlPictureDialog*>(new W_Webcam) : new W_PictureUrl;
            canvas = urlDialog->c_control_picture();
            dialog.reset(urlDialog);
        }
        dialog->setElement(record);
        dialog->Fill();
    }
    std::unique_ptr<PropertyDialog> dialog;
    Canvas* canvas = nullptr;
};

QImage opaque(int width, int height, const QColor& colour = QColor(200, 30, 30))
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

QVControlRef pictureRecord(const char* type)
{
    auto record = std::make_shared<QVControl>();
    record->type = QString::fromLatin1(type);
    record->name = QStringLiteral("Picture");
    record->left = 10;
    record->top = 20;
    record->width = 200;
    record->height = 150;
    return record;
}

// A dialog filled from a record as the editor fills it, and shown (without waiting on it).
template <typename Dialog> struct Open {
    explicit Open(QVControlRef rec) : record(std::move(rec))
    {
        dialog.setElement(record);
        dialog.Fill();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QVControlRef record;
    Dialog dialog;
};

class PictureDialogs : public StandinFixture {
protected:
    // The honest pictures of these tests read well within the decoder's processor bound, but not
    // always under the sanitizers, which slow a decode down many times: the bound is tried by the
    // tests that hold a read past it, each with a bound of its own.
    const ScopedOverride<int> honestReads { PictureDecoder::processorBoundMs, 60000 };
    // The same for the wait of "Save" and "Cancel" for a chosen file's read: thirty of those
    // bounds, as the program's own wait is thirty of its own.
    const ScopedOverride<int> honestWaits { W_PictureFile::readWaitMs, 30 * 60000 };

    // The URL canvas shows the caution icon alone, its corner at the canvas's centre.
    static bool showsCautionIcon(Canvas& canvas)
    {
        const QRect bounds = paintedBounds(shownOn(canvas));
        const QPoint corner(canvas.width() / 2, canvas.height() / 2);
        return !bounds.isEmpty() && bounds.left() >= corner.x() && bounds.top() >= corner.y()
            && bounds.right() <= corner.x() + 1 + Graphics::kCautionIconSize
            && bounds.bottom() <= corner.y() + 1 + Graphics::kCautionIconSize;
    }

    // Publishes a picture on the stand-in, with credentials when given; its URL.
    QString publish(
        const char* name, const QByteArray& body, const QString& user = {}, const QString& password = {})
    {
        const QString path = QStringLiteral("/files/") + QString::fromLatin1(name);
        EXPECT_TRUE(standin::Files::publish(server().store(), path, body, "image/jpeg", user, password));
        return server().baseUrl() + path.mid(1);
    }

    QList<standin::LoggedRequest> fileRequests() const
    {
        QList<standin::LoggedRequest> files;
        for (const standin::LoggedRequest& r : const_cast<PictureDialogs*>(this)->server().requests()) {
            if (r.path.startsWith(QLatin1String("/files/")))
                files << r;
        }
        return files;
    }
};

// The controls of the URL dialogs that stand where they stand in both.
std::vector<ControlRow> urlRows()
{
    return {
        { "c_control_picture", -1, { 20, 21, 410, 155 }, nullptr },
        { "l_name7", -1, { 20, 189, 54, 20 }, "Name :" },
        { "tf_control_name", -1, { 77, 188, 352, 22 }, nullptr },
        { "cb_control_resize", -1, { 350, 222, 80, 20 }, "Resize" },
        { "PushButton1", -1, { 350, 255, 80, 20 }, "Test" },
        { "l_name11", -1, { 20, 304, 82, 20 }, "User :" },
        { "tf_control_user", -1, { 106, 303, 323, 22 }, nullptr },
        { "l_name12", -1, { 20, 328, 82, 20 }, "Password :" },
        { "tf_control_password", -1, { 106, 327, 323, 22 }, nullptr },
        { "TabPanel1", -1, { 21, 353, 410, 210 }, nullptr },
        { "l_left", 0, { 41, 402, 83, 20 }, "Left :" },
        { "l_top", 0, { 41, 434, 83, 20 }, "Top :" },
        { "l_width", 0, { 41, 466, 83, 20 }, "Width :" },
        { "l_height", 0, { 41, 498, 83, 20 }, "Height :" },
        { "tf_left", 0, { 139, 401, 277, 22 }, nullptr },
        { "tf_top", 0, { 139, 434, 277, 22 }, nullptr },
        { "tf_width", 0, { 139, 466, 277, 22 }, nullptr },
        { "tf_height", 0, { 139, 498, 277, 22 }, nullptr },
        { "cb_control_datetime_visible", 1, { 41, 402, 194, 20 }, "Visible only on Date/Time" },
        { "l_name8", 1, { 41, 434, 181, 17 }, "Day :" },
        { "sb_control_datetime_day", 1, { 41, 466, 350, 24 }, nullptr },
        { "l_name9", 1, { 41, 498, 115, 17 }, "Time start :" },
        { "l_name10", 1, { 185, 498, 115, 17 }, "Time stop :" },
        { "dt_control_datetime_timestart", 1, { 41, 530, 100, 22 }, nullptr },
        { "dt_control_datetime_timestop", 1, { 185, 530, 100, 22 }, nullptr },
    };
}

} // namespace

TEST_F(PictureDialogs, FormsHoldTheirControlsInPlace)
{
    {
        SCOPED_TRACE("W_PictureUrl");
        W_PictureUrl d;
        EXPECT_EQ(d.windowTitle(), "PictureURL");
        EXPECT_EQ(d.size(), QSize(450, 713));
        std::vector<ControlRow> rows = urlRows();
        rows.insert(rows.end(),
            {
                { "pb_save", -1, { 20, 639, 410, 22 }, "Save" },
                { "pb_cancel", -1, { 20, 671, 410, 22 }, "Cancel" },
                { "l_name2", -1, { 20, 222, 137, 20 }, "Image URL :" },
                { "tf_control_value", -1, { 20, 254, 318, 37 }, nullptr },
                { "cb_control_autorefresh", -1, { 21, 575, 109, 20 }, "Auro refresh" },
                { "l_name3", -1, { 154, 575, 43, 20 }, "Delay :" },
                { "pm_control_delay", -1, { 249, 575, 182, 20 }, nullptr },
                { "cb_control_visible", -1, { 21, 607, 211, 20 }, "Visible" },
            });
        expectControlTable(d, d.TabPanel1(), rows);
        ASSERT_EQ(d.pm_control_delay()->RowCount(), 5);
        const char* delays[][2] = { { "No refresh", "0" }, { "Every 1 minute", "1" },
            { "Every 5 minutes", "5" }, { "Every 15 minutes", "15" }, { "Every 1 hour", "60" } };
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(d.pm_control_delay()->RowTextAt(i), delays[i][0]);
            EXPECT_EQ(d.pm_control_delay()->RowTagAt(i), delays[i][1]);
        }
        EXPECT_EQ(d.tf_control_password()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(d.tf_control_value()->tabChangesFocus());
        EXPECT_EQ(d.TabPanel1()->tabText(0), "Position && size");
        EXPECT_EQ(d.TabPanel1()->tabText(1), "Day time condition");
    }
    {
        SCOPED_TRACE("W_Webcam");
        W_Webcam d;
        EXPECT_EQ(d.windowTitle(), "Webcam IP");
        EXPECT_EQ(d.size(), QSize(450, 681));
        std::vector<ControlRow> rows = urlRows();
        rows.insert(rows.end(),
            {
                { "pb_save", -1, { 20, 607, 410, 22 }, "Save" },
                { "pb_cancel", -1, { 20, 639, 410, 22 }, "Cancel" },
                { "l_name2", -1, { 20, 222, 317, 20 }, "Webcam URL : (Snapshot URL)" },
                { "tf_control_value", -1, { 20, 254, 318, 38 }, nullptr },
                { "cb_control_visible", -1, { 21, 575, 211, 20 }, "Visible" },
            });
        expectControlTable(d, d.TabPanel1(), rows);
        for (const char* absent : { "cb_control_autorefresh", "l_name3", "pm_control_delay" }) {
            EXPECT_EQ(d.findChild<QWidget*>(QString::fromLatin1(absent)), nullptr) << absent;
        }
        EXPECT_EQ(d.tf_control_password()->echoMode(), QLineEdit::Password);
    }
    {
        SCOPED_TRACE("W_PictureFile");
        W_PictureFile d;
        EXPECT_EQ(d.windowTitle(), "Picture");
        EXPECT_EQ(d.size(), QSize(450, 583));
        const std::vector<ControlRow> rows = {
            { "pb_save", -1, { 20, 511, 410, 22 }, "Save" },
            { "pb_cancel", -1, { 20, 543, 410, 22 }, "Cancel" },
            { "cb_control_resize", -1, { 20, 213, 100, 20 }, "Resize" },
            { "c_control_picture", -1, { 20, 20, 410, 181 }, nullptr },
            { "pb_choosefile", -1, { 310, 213, 120, 20 }, "Choose file" },
            { "TabPanel1", -1, { 20, 245, 410, 222 }, nullptr },
            { "l_left", 0, { 40, 294, 83, 20 }, "Left :" },
            { "l_top", 0, { 40, 326, 83, 20 }, "Top :" },
            { "tf_left", 0, { 138, 294, 277, 22 }, nullptr },
            { "tf_top", 0, { 138, 326, 277, 22 }, nullptr },
            { "tf_height", 0, { 138, 390, 277, 22 }, nullptr },
            { "tf_width", 0, { 138, 358, 277, 22 }, nullptr },
            { "l_height", 0, { 40, 390, 83, 20 }, "Height :" },
            { "l_width", 0, { 40, 358, 83, 20 }, "Width :" },
            { "cb_control_datetime_visible", 1, { 40, 294, 194, 20 }, "Visible only on Date/Time" },
            { "l_name8", 1, { 40, 326, 181, 17 }, "Day :" },
            { "sb_control_datetime_day", 1, { 40, 358, 350, 24 }, nullptr },
            { "l_name10", 1, { 180, 390, 115, 17 }, "Time stop :" },
            { "l_name9", 1, { 33, 390, 115, 17 }, "Time start :" },
            { "dt_control_datetime_timestop", 1, { 180, 422, 100, 22 }, nullptr },
            { "dt_control_datetime_timestart", 1, { 32, 422, 100, 22 }, nullptr },
            { "cb_control_visible", -1, { 20, 479, 211, 20 }, "Visible" },
        };
        expectControlTable(d, d.TabPanel1(), rows);
        for (const char* absent : { "tf_control_name", "l_name7", "tf_control_value", "PushButton1" }) {
            EXPECT_EQ(d.findChild<QWidget*>(QString::fromLatin1(absent)), nullptr) << absent;
        }
        // The message lies inside the preview, hidden and empty until a choice goes wrong.
        EXPECT_EQ(d.l_message()->parentWidget(), d.c_control_picture());
        EXPECT_EQ(
            QRect(d.l_message()->mapTo(&d, QPoint(0, 0)), d.l_message()->size()), QRect(28, 32, 394, 41));
        EXPECT_TRUE(d.l_message()->isHidden());
        EXPECT_EQ(d.l_message()->text(), "");
    }
}

TEST_F(PictureDialogs, TabWalksEachFormInOrder)
{
    const QStringList urlBefore = { "tf_control_name", "cb_control_resize", "tf_control_value", "PushButton1",
        "tf_control_user", "tf_control_password", "TabPanel1" };
    const QStringList pages[] = { { "tf_left", "tf_top", "tf_width", "tf_height" },
        { "cb_control_datetime_visible", "dt_control_datetime_timestart", "dt_control_datetime_timestop" } };
    struct Case {
        const char* what;
        std::function<std::unique_ptr<PropertyDialog>()> make;
        const char* first;
        QStringList before, after;
    };
    const Case cases[] = {
        { "pictureurl", [] { return std::make_unique<W_PictureUrl>(); }, "tf_control_name", urlBefore,
            { "cb_control_autorefresh", "pm_control_delay", "cb_control_visible", "pb_save", "pb_cancel" } },
        { "webcam", [] { return std::make_unique<W_Webcam>(); }, "tf_control_name", urlBefore,
            { "cb_control_visible", "pb_save", "pb_cancel" } },
        { "picturefile", [] { return std::make_unique<W_PictureFile>(); }, "cb_control_resize",
            { "cb_control_resize", "pb_choosefile", "TabPanel1" },
            { "cb_control_visible", "pb_save", "pb_cancel" } },
    };
    for (const Case& c : cases) {
        std::unique_ptr<PropertyDialog> d = c.make();
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        for (int page = 0; page < 2; ++page) {
            SCOPED_TRACE(std::string(c.what) + " page " + std::to_string(page));
            d->TabPanel1()->setCurrentIndex(page);
            QCoreApplication::processEvents();
            const QStringList expected = c.before + pages[page] + c.after;
            auto* first = d->findChild<QWidget*>(QString::fromLatin1(c.first));
            EXPECT_EQ(tabOrder(first).join(' ').toStdString(), expected.join(' ').toStdString());
        }
    }
}

TEST_F(PictureDialogs, OpenWithTheRecordsPictureFittedOrTheCautionIconAndFetchNothing)
{
    // The URL is filled, and the name after it would fetch: opening must not.
    const QString url = publish("cam.jpg", jpegOf(Qt::green, 64, 48));
    struct Case {
        const char* what;
        const char* type;
        QSize picture; // empty: no picture
        QRect drawn;
    };
    const Case cases[] = {
        { "URL canvas, wide (102.5 truncated)", "pictureurl", { 800, 200 }, { 0, 0, 410, 102 } },
        { "URL canvas, too tall at full width", "pictureurl", { 800, 600 }, { 0, 0, 206, 155 } },
        { "URL canvas, smaller, enlarged", "webcam", { 100, 50 }, { 0, 0, 310, 155 } },
        { "URL canvas, tall", "webcam", { 50, 100 }, { 0, 0, 77, 155 } },
        { "URL canvas, height equal to the canvas's", "webcam", { 410, 155 }, { 0, 0, 410, 155 } },
        { "file canvas, larger than it", "picturefile", { 1920, 1080 }, { 0, 0, 321, 181 } },
        { "file canvas, wide", "picturefile", { 4000, 500 }, { 0, 0, 410, 51 } },
        { "file canvas, smaller, enlarged", "picturefile", { 100, 50 }, { 0, 0, 362, 181 } },
        { "file canvas, truncation tie", "picturefile", { 411, 182 }, { 0, 0, 408, 181 } },
        { "file canvas, tall", "picturefile", { 100, 1000 }, { 0, 0, 18, 181 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server().clearRequests();
        QVControlRef record = pictureRecord(c.type);
        record->value = url;
        record->image = opaque(c.picture.width(), c.picture.height());
        record->resize = (c.drawn.width() % 2) == 0; // plays no part in the preview
        const FilledPictureDialog d(record);
        Canvas* canvas = d.canvas;
        EXPECT_EQ(paintedBounds(shownOn(*canvas)), c.drawn);
        EXPECT_TRUE(fileRequests().isEmpty());
    }

    // No picture: the caution icon with its corner at the canvas's centre.
    struct Icon {
        const char* type;
        QPoint corner;
    };
    for (const Icon& c : { Icon { "pictureurl", { 205, 77 } }, Icon { "webcam", { 205, 77 } },
             Icon { "picturefile", { 205, 90 } } }) {
        SCOPED_TRACE(c.type);
        QVControlRef record = pictureRecord(c.type);
        record->value = url;
        const FilledPictureDialog d(record);
        Canvas* canvas = d.canvas;
        const QRect bounds = paintedBounds(shownOn(*canvas));
        ASSERT_FALSE(bounds.isEmpty());
        EXPECT_GE(bounds.left(), c.corner.x());
        EXPECT_GE(bounds.top(), c.corner.y());
        EXPECT_LE(bounds.right(), c.corner.x() + 1 + Graphics::kCautionIconSize);
        EXPECT_LE(bounds.bottom(), c.corner.y() + 1 + Graphics::kCautionIconSize);
    }
    EXPECT_TRUE(fileRequests().isEmpty());
}


// Holds the whole readings of pictures held as their files while `held`, so that a test sees what
// a dialog does while its preview is being read. A reading on the application's thread is never
// held (it would hold the test), only noted.
struct HeldReading {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int entered = 0;
    int ended = 0;
    bool onTheApplicationsThread = false;

    void reset()
    {
        std::lock_guard guard(lock);
        held = false;
        entered = 0;
        ended = 0;
        onTheApplicationsThread = false;
    }
    void hold()
    {
        std::lock_guard guard(lock);
        held = true;
    }
    void release()
    {
        {
            std::lock_guard guard(lock);
            held = false;
        }
        changed.notify_all();
    }
    // Waits, handling events, until `count` readings have come in (or ended); false after 60 s.
    bool reached(int count, const int HeldReading::*counter = &HeldReading::entered)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard guard(lock);
                return this->*counter >= count;
            },
            60000);
    }
    int count(const int HeldReading::*counter)
    {
        std::lock_guard guard(lock);
        return this->*counter;
    }

    // A reading begins: counted, then held while `held`.
    void enter()
    {
        std::unique_lock guard(lock);
        ++entered;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            onTheApplicationsThread = true;
        else
            changed.wait_for(guard, std::chrono::seconds(60), [this] { return !held; });
    }
    void leave()
    {
        std::lock_guard guard(lock);
        ++ended;
    }
};
HeldReading heldReading;

// Holds the picture-file dialog's read of a chosen file before it reads the file, by
// `heldReading`: counted as it enters, and as it goes on to read.
void heldChosenFile(const QString&)
{
    heldReading.enter();
    heldReading.leave();
}

// Waits, handling events, until nothing that the dialog reads or fetches beside its window is
// under way (its opening preview, a "Test", a chosen file); false after `timeoutMs`.
bool settled(const QWidget* dialog, int timeoutMs = 60000)
{
    const QList<DialogFetch*> fetches = dialog->findChildren<DialogFetch*>();
    const auto* pictureFile = qobject_cast<const W_PictureFile*>(dialog);
    return !fetches.isEmpty()
        && QTest::qWaitFor(
            [&fetches, pictureFile] {
                return std::none_of(fetches.begin(), fetches.end(), [](const DialogFetch* f) {
                    return f->busy();
                }) && !(pictureFile && pictureFile->choosing());
            },
            timeoutMs);
}

// A picture-file dialog on `record`, shown, whose "Choose file" chooses `path`; null when it did
// not show.
std::unique_ptr<W_PictureFile> shownChoosing(const QVControlRef& record, const QString& path)
{
    auto d = std::make_unique<W_PictureFile>();
    d->setElement(record);
    d->Fill();
    d->show();
    if (!QTest::qWaitForWindowExposed(d.get()))
        return nullptr;
    d->chooseFile = OpenFileDialog([path](const QString&) { return path; });
    return d;
}

// Waits, handling events, until every read of a chosen file has ended and been told (or dropped);
// false after a minute.
bool chosenFilesRead()
{
    return QTest::qWaitFor([] { return ChosenFileRead::underWay() == 0; }, 60000);
}

// A picture held as its file whose reads of its pixels `heldReading` holds; nothing of it is kept
// read.
Picture heldPicture(const QByteArray& file)
{
    const Picture picture = heldFile(file);
    EXPECT_TRUE(picture.heldAsFile());
    Picture::forgetKeptPixels();
    PictureMemory::setGate([key = picture.cacheKey()](qint64 read, const QSize& size) {
        if (read == key && size.isValid()) {
            heldReading.enter();
            heldReading.leave();
        }
    });
    return picture;
}

TEST_F(PictureDialogs, OpeningReadsAPictureHeldAsItsFileAtThePreviewsSizeNeverWhole)
{
    // A file of a few hundred bytes can claim a size whose whole reading takes seconds; the
    // opening preview reads it at the size it shows it, as the canvas does.
    const QByteArray jpeg = jpegOf(Qt::blue, 2000, 1000);
    for (const char* type : { "pictureurl", "webcam", "picturefile" }) {
        SCOPED_TRACE(type);
        QVControlRef record = pictureRecord(type);
        record->image = heldFile(jpeg);
        ASSERT_TRUE(record->image.heldAsFile());
        Picture::forgetKeptPixels();
        std::atomic<int> wholeReads { 0 };
        PictureMemory::setGate([&wholeReads, whole = record->image](qint64 read, const QSize& size) {
            if (read == whole.cacheKey() && size == whole.size())
                ++wholeReads;
        });
        const FilledPictureDialog d(record);
        ASSERT_TRUE(fetchSettled(d.dialog.get()));
        EXPECT_EQ(wholeReads, 0) << "the preview read the picture whole";
        PictureMemory::setGate({});
        const QImage shown = shownOn(*d.canvas);
        const QRect bounds = paintedBounds(shown);
        EXPECT_EQ(bounds.topLeft(), QPoint(0, 0));
        EXPECT_EQ(bounds.width(), record->isKind("picturefile") ? 362 : 310);
        const QColor centre = shown.pixel(bounds.center());
        EXPECT_GT(centre.blue(), 200) << "the preview shows the picture";
        EXPECT_LT(centre.red(), 50);
    }
}

// The preview of a picture held as its file is read beside the dialog: the dialog answers while it
// is read, showing nothing (neither a picture nor the caution icon), then shows it once read.
// Closing the dialog meanwhile drops the read.
TEST_F(PictureDialogs, TheOpeningPreviewIsReadBesideTheDialog)
{
    const QByteArray png = encodedImage(opaque(100, 50, QColor(30, 40, 220)), "PNG");
    struct Case {
        const char* type;
        int drawnWidth;
    };
    for (const Case& c :
        { Case { "pictureurl", 310 }, Case { "webcam", 310 }, Case { "picturefile", 362 } }) {
        SCOPED_TRACE(c.type);
        heldReading.reset();
        QVControlRef record = pictureRecord(c.type);
        record->image = heldPicture(png);
        heldReading.hold();
        const FilledPictureDialog d(record);
        ASSERT_TRUE(heldReading.reached(1));
        EXPECT_TRUE(paintedBounds(shownOn(*d.canvas)).isEmpty()) << "nothing shows while it is read";
        EXPECT_TRUE(d.dialog->findChild<DialogFetch*>()->busy());
        heldReading.release();
        ASSERT_TRUE(fetchSettled(d.dialog.get()));
        const QImage shown = shownOn(*d.canvas);
        EXPECT_EQ(paintedBounds(shown), QRect(0, 0, c.drawnWidth, c.drawnWidth == 310 ? 155 : 181));
        EXPECT_GT(QColor(shown.pixel(50, 50)).blue(), 200);
        EXPECT_FALSE(heldReading.onTheApplicationsThread);
    }

    // Closed while it is read: the read ends on its own, and nothing reaches the closed dialog.
    for (const char* type : { "pictureurl", "picturefile" }) {
        SCOPED_TRACE(type);
        heldReading.reset();
        QVControlRef record = pictureRecord(type);
        record->image = heldPicture(png);
        heldReading.hold();
        auto d = std::make_unique<FilledPictureDialog>(record);
        ASSERT_TRUE(heldReading.reached(1));
        d.reset();
        heldReading.release();
        ASSERT_TRUE(heldReading.reached(1, &HeldReading::ended));
        QTest::qWait(0);
        EXPECT_FALSE(heldReading.onTheApplicationsThread);
    }
}

// What the user asks for while the opening preview is read shows, and stays: a file chosen, or the
// picture a "Test" fetches.
TEST_F(PictureDialogs, APictureAskedForWhileTheOpeningPreviewIsReadStays)
{
    const QByteArray blue = encodedImage(opaque(100, 50, QColor(30, 40, 220)), "PNG");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath("chosen.jpg");
    ASSERT_TRUE(writeFile(chosen, jpegOf(Qt::yellow, 300, 100)));
    const QString url = publish("green.jpg", jpegOf(Qt::green, 300, 100));

    {
        SCOPED_TRACE("a file chosen");
        heldReading.reset();
        QVControlRef record = pictureRecord("picturefile");
        record->image = heldPicture(blue);
        heldReading.hold();
        Open<W_PictureFile> open(record);
        ASSERT_TRUE(heldReading.reached(1));
        open.dialog.chooseFile = OpenFileDialog([&](const QString&) { return chosen; });
        open.dialog.pb_choosefile()->click();
        heldReading.release();
        ASSERT_TRUE(heldReading.reached(1, &HeldReading::ended));
        ASSERT_TRUE(settled(&open.dialog));
        QTest::qWait(0);
        const QImage shown = shownOn(*open.dialog.c_control_picture());
        const QColor centre = shown.pixel(paintedBounds(shown).center());
        EXPECT_GT(centre.red(), 200) << "the chosen yellow picture";
        EXPECT_LT(centre.blue(), 100);
        EXPECT_EQ(record->image.size(), QSize(300, 100));
    }
    {
        SCOPED_TRACE("a Test");
        heldReading.reset();
        QVControlRef record = pictureRecord("pictureurl");
        record->value = url;
        record->image = heldPicture(blue);
        heldReading.hold();
        Open<W_PictureUrl> open(record);
        ASSERT_TRUE(heldReading.reached(1));
        open.dialog.PushButton1()->click();
        heldReading.release();
        ASSERT_TRUE(fetchSettled(&open.dialog));
        const QImage shown = shownOn(*open.dialog.c_control_picture());
        const QColor centre = shown.pixel(paintedBounds(shown).center());
        EXPECT_GT(centre.green(), 100) << "the picture fetched";
        EXPECT_LT(centre.blue(), 100);
        EXPECT_EQ(fileRequests().size(), 1);
    }
}

// A large PNG (5600 x 5600, 120 MiB once decoded, just within the decoding limit) decodes whole
// before it can be shown smaller: the dialog opens without waiting for it, and shows it once read.
TEST_F(PictureDialogs, OpeningWithALargePngAnswersAtOnce)
{
    QImage large(5600, 5600, QImage::Format_RGB32);
    large.fill(QColor(60, 60, 60));
    {
        QPainter painter(&large);
        painter.fillRect(QRect(0, 0, 2800, 5600), QColor(230, 230, 230));
    }
    const QByteArray png = encodedImage(large, "PNG");
    large = QImage();
    for (const char* type : { "pictureurl", "picturefile" }) {
        SCOPED_TRACE(type);
        QVControlRef record = pictureRecord(type);
        record->image = Picture::fromFileUnread(png);
        ASSERT_TRUE(record->image.heldAsFile());
        const FilledPictureDialog d(record);
        // Opened, with the picture still to be read: the reading has not held the opening.
        EXPECT_TRUE(paintedBounds(shownOn(*d.canvas)).isEmpty());
        EXPECT_TRUE(d.dialog->findChild<DialogFetch*>()->busy());
        ASSERT_TRUE(fetchSettled(d.dialog.get(), 60000));
        const QImage shown = shownOn(*d.canvas);
        const QRect bounds = paintedBounds(shown);
        EXPECT_EQ(bounds.topLeft(), QPoint(0, 0));
        EXPECT_EQ(bounds.height(), d.canvas->height());
        EXPECT_GT(QColor(shown.pixel(bounds.width() / 4, 20)).red(), 200) << "its light half";
        EXPECT_LT(QColor(shown.pixel(bounds.width() * 3 / 4, 20)).red(), 100) << "its dark half";
    }
}

namespace {

// A picture of `size` whose left half is light and right half dark, in the format's file: the
// halves tell a preview of the picture from the caution icon, and from nothing.
QByteArray halvesFile(const QSize& size, const char* format)
{
    QImage halves(size, QImage::Format_RGB32);
    halves.fill(QColor(60, 60, 60));
    {
        QPainter painter(&halves);
        painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(230, 230, 230));
    }
    return encodedImage(halves, format);
}

} // namespace

// A stored picture that no paint has drawn yet ("Properties" on a control not shown) has no size
// until its header is read. Its preview reads the header beside the dialog, then the pixels at
// the size they are shown: never the whole picture, which for these passes the decoding limit
// (144 MB and 192 MB of pixels), though the canvas shows them at any size it draws them.
TEST_F(PictureDialogs, ThePreviewOfAStoredPictureNotYetReadIsThatPicture)
{
    struct Case {
        const char* what;
        QByteArray file;
        QSize drawn;
    };
    const Case cases[] = {
        { "a 6000 x 6000 PNG", halvesFile(QSize(6000, 6000), "PNG"), { 181, 181 } },
        { "an 8000 x 6000 JPEG", halvesFile(QSize(8000, 6000), "JPEG"), { 241, 181 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVControlRef record = pictureRecord("picturefile");
        record->image = Picture::fromFileUnread(c.file);
        ASSERT_FALSE(record->image.known());
        const FilledPictureDialog d(record);
        ASSERT_TRUE(fetchSettled(d.dialog.get(), 60000));
        const QImage shown = shownOn(*d.canvas);
        EXPECT_EQ(paintedBounds(shown), QRect(QPoint(0, 0), c.drawn));
        EXPECT_GT(QColor(shown.pixel(c.drawn.width() / 4, 20)).red(), 200) << "its light half";
        EXPECT_LT(QColor(shown.pixel(c.drawn.width() * 3 / 4, 20)).red(), 100) << "its dark half";
    }
}

TEST_F(PictureDialogs, UrlDialogsFillEveryFieldFromTheRecord)
{
    QVControlRef record = pictureRecord("pictureurl");
    record->value = QStringLiteral("http://cam.example/snap.jpg");
    record->username = QStringLiteral("ann");
    record->password = QStringLiteral("s3cret");
    record->visible = true;
    record->resize = true;
    record->autorefresh = false;
    record->delay = 15;
    record->left = -5;
    record->datetime_visible = false;
    record->datetime_day = QStringLiteral("0100010");
    record->datetime_timestart = 90;
    Open<W_PictureUrl> open(record);
    W_PictureUrl& d = open.dialog;
    EXPECT_EQ(d.tf_control_name()->text(), "Picture");
    EXPECT_EQ(d.tf_control_value()->toPlainText(), "http://cam.example/snap.jpg");
    EXPECT_EQ(d.tf_control_user()->text(), "ann");
    EXPECT_EQ(d.tf_control_password()->text(), "s3cret");
    EXPECT_TRUE(d.cb_control_visible()->isChecked());
    EXPECT_TRUE(d.cb_control_resize()->isChecked());
    EXPECT_FALSE(d.cb_control_autorefresh()->isChecked());
    EXPECT_EQ(d.pm_control_delay()->SelectedRowText(), "Every 15 minutes") << "filled apart from the box";
    EXPECT_EQ(d.tf_left()->text(), "-5");
    EXPECT_EQ(d.tf_top()->text(), "20");
    EXPECT_EQ(d.dt_control_datetime_timestart()->time(), QTime(1, 30));
    EXPECT_TRUE(d.sb_control_datetime_day()->SegmentAt(1).Selected());
    // A window that is off shows its controls disabled.
    EXPECT_FALSE(d.sb_control_datetime_day()->isEnabled());
    EXPECT_FALSE(d.dt_control_datetime_timestart()->isEnabled());
    d.cb_control_datetime_visible()->click();
    EXPECT_TRUE(d.sb_control_datetime_day()->isEnabled());

    // Every delay selects its own row; one that no row has selects none, and Save keeps it.
    for (const qint64 delay : { 0, 1, 5, 15, 60, 7 }) {
        SCOPED_TRACE(delay);
        QVControlRef r = pictureRecord("pictureurl");
        r->delay = delay;
        W_PictureUrl p;
        p.setElement(r);
        p.Fill();
        const int row = p.pm_control_delay()->SelectedRowIndex();
        if (delay == 7) {
            EXPECT_EQ(row, -1);
        } else {
            ASSERT_GE(row, 0);
            EXPECT_EQ(p.pm_control_delay()->RowTagAt(row), QString::number(delay));
        }
        p.pb_save()->click();
        EXPECT_EQ(r->delay, delay);
    }
}

TEST_F(PictureDialogs, TestFetchesWithBasicCredentialsAndLeavesTheRecordAlone)
{
    const QString url = publish("cam.jpg", jpegOf(Qt::blue, 800, 600), "ann", "s3cret");
    QVControlRef record = pictureRecord("pictureurl");
    record->image = opaque(100, 50);
    const QImage cached = record->image.toImage();
    Open<W_PictureUrl> open(record);
    W_PictureUrl& d = open.dialog;

    // An empty URL fetches nothing.
    server().clearRequests();
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    EXPECT_TRUE(fileRequests().isEmpty());
    EXPECT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 310, 155));

    // Refused credentials: the record's picture goes, the caution icon and why show instead.
    d.tf_control_value()->setPlainText(url);
    d.tf_control_user()->setText("ann");
    d.tf_control_password()->setText("wrong");
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&d));
    ASSERT_EQ(fileRequests().size(), 1);
    EXPECT_TRUE(showsCautionIcon(*d.c_control_picture()));
    EXPECT_FALSE(d.l_message()->isHidden());

    server().clearRequests();
    d.tf_control_password()->setText("s3cret");
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&d));
    const QList<standin::LoggedRequest> sent = fileRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].headers.value("authorization"), "Basic " + QByteArray("ann:s3cret").toBase64());
    EXPECT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 206, 155));
    EXPECT_EQ(record->image.toImage(), cached) << "a tested picture never reaches the record";
    EXPECT_TRUE(record->value.isEmpty());

    // Each change of the name fetches once while there is a URL.
    server().clearRequests();
    d.tf_control_name()->setFocus();
    for (const char letter : { 'a', 'b', 'c' }) {
        QTest::keyClick(d.tf_control_name(), letter);
        ASSERT_TRUE(fetchSettled(&d));
    }
    EXPECT_EQ(fileRequests().size(), 3) << "one a letter";

    d.pb_cancel()->click();
    EXPECT_EQ(record->image.toImage(), cached);
    EXPECT_EQ(record->name, "Picture");
}

// A test that gives no picture shows none from before, neither the record's nor the last test's:
// the user would take it for proof that the address and the credentials work.
TEST_F(PictureDialogs, AFailedTestShowsTheCautionIconAndWhyNeverAnEarlierPicture)
{
    const QString good = publish("cam.jpg", jpegOf(Qt::blue, 800, 600), "ann", "s3cret");
    struct Case {
        const char* what;
        QString url;
        const char* password;
        const char* reason; // what the preview says after kNoPicture, up to its end
    };
    const Case cases[] = {
        { "a wrong password", good, "wrong", "the server refused the user name or password (HTTP 401)." },
        { "an unreachable address", QStringLiteral("http://127.0.0.1:%1/cam.jpg").arg(closedPort()), "s3cret",
            "the address could not be reached (" },
        { "an answer that is no picture", publish("page.jpg", "<html>Not found</html>"), "s3cret",
            "the answer is not a picture." },
        { "an error status", server().baseUrl() + QStringLiteral("files/gone.jpg"), "s3cret",
            "the server answered with an error (HTTP 404)." },
    };
    const auto failThenSucceedThenFail = [&](UrlPictureDialog& d, const Case& c) {
        d.tf_control_user()->setText("ann");
        const auto test = [&](const QString& url, const char* password) {
            d.tf_control_value()->setPlainText(url);
            d.tf_control_password()->setText(QString::fromLatin1(password));
            QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
            ASSERT_TRUE(fetchSettled(&d));
        };
        const auto expectFailureShown = [&] {
            EXPECT_TRUE(showsCautionIcon(*d.c_control_picture()));
            EXPECT_FALSE(d.l_message()->isHidden());
            const QString said = d.l_message()->text();
            EXPECT_TRUE(said.startsWith(UrlPictureDialog::kNoPicture + QString::fromLatin1(c.reason)))
                << said.toStdString();
        };
        // Opened on the record's picture: a failure does not leave it showing.
        ASSERT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 310, 155));
        test(c.url, c.password);
        expectFailureShown();
        // A success shows its picture alone, and the next failure does not leave it showing.
        test(good, "s3cret");
        EXPECT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 206, 155));
        EXPECT_TRUE(d.l_message()->isHidden());
        test(c.url, c.password);
        expectFailureShown();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* type : { "pictureurl", "webcam" }) {
            SCOPED_TRACE(type);
            QVControlRef record = pictureRecord(type);
            record->image = opaque(100, 50);
            if (record->isKind("webcam")) {
                Open<W_Webcam> open(record);
                failThenSucceedThenFail(open.dialog, c);
            } else {
                Open<W_PictureUrl> open(record);
                failThenSucceedThenFail(open.dialog, c);
            }
        }
    }
}

TEST_F(PictureDialogs, WebcamNameChangesFetchOnlyWithAUrl)
{
    const QString url = publish("snap.jpg", jpegOf(Qt::blue, 820, 200));
    Open<W_Webcam> open(pictureRecord("webcam"));
    W_Webcam& d = open.dialog;
    server().clearRequests();
    typeInto(d.tf_control_name(), "cam");
    EXPECT_TRUE(fileRequests().isEmpty());
    d.tf_control_value()->setPlainText(url);
    EXPECT_TRUE(fileRequests().isEmpty()) << "the URL itself runs nothing";
    d.tf_control_name()->setFocus();
    for (const char letter : { 'x', 'y' }) {
        QTest::keyClick(d.tf_control_name(), letter);
        ASSERT_TRUE(fetchSettled(&d));
    }
    EXPECT_EQ(fileRequests().size(), 2);
    EXPECT_EQ(fileRequests()[0].headers.count("authorization"), 0) << "no user, no credentials";
    EXPECT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 410, 100));
}

TEST_F(PictureDialogs, UrlSavesWriteEveryFieldAndDropTheCachedPicture)
{
    struct Case {
        const char* what;
        bool webcam;
        bool autorefresh;
        int delayRow; // -1: leave the menu as filled
        bool expectedAutorefresh;
        qint64 expectedDelay;
    };
    const Case cases[] = {
        { "picture URL, every 15 minutes", false, true, 3, true, 15 },
        { "picture URL, no refresh with the box checked", false, true, 0, true, 0 },
        { "picture URL, every hour with the box clear", false, false, 4, false, 60 },
        { "webcam turns a refresh of 15 off", true, true, -1, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVControlRef record = pictureRecord(c.webcam ? "webcam" : "pictureurl");
        record->autorefresh = true;
        record->delay = 15;
        record->image = opaque(64, 48);
        record->image_check = true;
        std::unique_ptr<UrlPictureDialog> d;
        if (c.webcam)
            d = std::make_unique<W_Webcam>();
        else
            d = std::make_unique<W_PictureUrl>();
        d->setElement(record);
        d->Fill();
        d->tf_control_name()->setText("Gate");
        d->tf_control_value()->setPlainText(" http://cam.example/a.jpg ");
        d->tf_control_user()->setText("");
        d->tf_control_password()->setText("pw only");
        d->cb_control_resize()->setChecked(true);
        d->cb_control_visible()->setChecked(false);
        if (!c.webcam) {
            auto* url = static_cast<W_PictureUrl*>(d.get());
            url->cb_control_autorefresh()->setChecked(c.autorefresh);
            if (c.delayRow >= 0)
                url->pm_control_delay()->SetSelectedRowIndex(c.delayRow);
        }
        d->tf_left()->setText("-5");
        d->tf_top()->setText("abc");
        d->tf_width()->setText("0");
        d->tf_height()->setText("");
        d->cb_control_datetime_visible()->setChecked(true);
        d->sb_control_datetime_day()->SegmentAt(0).SetSelected(true);
        d->sb_control_datetime_day()->SegmentAt(6).SetSelected(true);
        d->dt_control_datetime_timestart()->setTime(QTime(7, 30));
        d->dt_control_datetime_timestop()->setTime(QTime(18, 5));
        d->pb_save()->click();

        const QVControl& r = *record;
        EXPECT_EQ(r.name, "Gate");
        EXPECT_EQ(r.value, " http://cam.example/a.jpg ") << "stored as typed";
        EXPECT_EQ(r.username, "");
        EXPECT_EQ(r.password, "pw only");
        EXPECT_TRUE(r.resize);
        EXPECT_FALSE(r.visible);
        EXPECT_EQ(r.autorefresh, c.expectedAutorefresh);
        EXPECT_EQ(r.delay, c.expectedDelay);
        EXPECT_TRUE(r.image.isNull()) << "the cached picture is dropped";
        EXPECT_FALSE(r.image_check);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 150);
        EXPECT_TRUE(r.datetime_visible);
        EXPECT_EQ(r.datetime_day, "1000001");
        EXPECT_EQ(r.datetime_timestart, 450);
        EXPECT_EQ(r.datetime_timestop, 1085);
        EXPECT_FALSE(d->isVisible());
    }
}

TEST_F(PictureDialogs, UrlCancelKeepsTheRecordAndItsCachedPicture)
{
    for (const char* type : { "pictureurl", "webcam" }) {
        SCOPED_TRACE(type);
        QVControlRef record = pictureRecord(type);
        record->autorefresh = true;
        record->delay = 15;
        record->image = opaque(64, 48);
        record->image_check = true;
        const QImage cached = record->image.toImage();
        std::unique_ptr<UrlPictureDialog> d;
        if (record->isKind("webcam"))
            d = std::make_unique<W_Webcam>();
        else
            d = std::make_unique<W_PictureUrl>();
        d->setElement(record);
        d->Fill();
        d->tf_control_name()->setText("changed");
        d->tf_width()->setText("999");
        QTest::keyClick(d.get(), Qt::Key_Escape);
        EXPECT_EQ(record->name, "Picture");
        EXPECT_EQ(record->width, 200);
        EXPECT_TRUE(record->autorefresh);
        EXPECT_EQ(record->delay, 15);
        EXPECT_EQ(record->image.toImage(), cached);
        EXPECT_TRUE(record->image_check);
    }
}

namespace {

// A picture file of noise whose JPEG encoding at quality 80 is `remainder` bytes past a whole
// number of kilobytes; the file, and that number of kilobytes.
struct SizedPicture {
    QString path;
    qint64 kilobytes = 0;
    qint64 encoded = 0;
};

SizedPicture pictureEncodingTo(const QDir& folder, int remainder, const char* name)
{
    // Noise of varied sizes and strengths spreads the encodings over many kilobytes, so that
    // every remainder comes up about once in 1024 tries.
    std::mt19937 random(7 + remainder);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        QImage noise(16 + int(random() % 80), 16 + int(random() % 80), QImage::Format_RGB32);
        const quint32 mask = (random() % 2) ? 0xffffff : 0x3f3f3f;
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random() & mask);
        }
        const qint64 size = encodedImage(noise, "JPEG", 80).size();
        if (size % 1024 != remainder)
            continue;
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(encodedImage(noise, "PNG")) < 0)
            return {};
        file.close();
        // PNG keeps every pixel: the dialog reads back the very picture measured here.
        if (encodedImage(QImage(path), "JPEG", 80).size() != size)
            return {};
        return { path, size / 1024, size };
    }
    return {};
}

} // namespace

TEST_F(PictureDialogs, TheSizeLimitHoldsAtItsExactBoundary)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const SizedPicture exact = pictureEncodingTo(QDir(folder.path()), 0, "exact.png");
    const SizedPicture above = pictureEncodingTo(QDir(folder.path()), 1, "above.png");
    ASSERT_FALSE(exact.path.isEmpty());
    ASSERT_FALSE(above.path.isEmpty());

    QStringList filters;
    QString answer;
    const OpenFileDialog chooser([&](const QString& mimeType) {
        filters << mimeType;
        return answer;
    });

    QVControlRef record = pictureRecord("picturefile");
    Open<W_PictureFile> open(record);
    W_PictureFile& d = open.dialog;
    d.chooseFile = chooser;
    // The program's own limit until another is set.
    EXPECT_EQ(d.pictureMax(), 512);

    // Exactly the limit: taken into the record at once, and shown.
    d.setPictureMax(exact.kilobytes);
    answer = exact.path;
    d.pb_choosefile()->click();
    ASSERT_TRUE(settled(&d));
    EXPECT_EQ(filters, QStringList({ "image/jpeg" }));
    ASSERT_FALSE(record->image.isNull());
    EXPECT_EQ(record->image.toImage(), QImage(exact.path));
    EXPECT_TRUE(record->image_check);
    EXPECT_TRUE(d.l_message()->isHidden());
    Canvas fitted;
    fitted.resize(410, 181);
    FitPreviewPicture(fitted, record->image.toImage());
    const QImage preview = shownOn(fitted);
    EXPECT_EQ(shownOn(*d.c_control_picture()), preview);
    const QImage taken = record->image.toImage();

    // One byte above: refused with the message; the record keeps the picture it had.
    d.setPictureMax(above.kilobytes);
    answer = above.path;
    d.pb_choosefile()->click();
    ASSERT_TRUE(settled(&d));
    EXPECT_FALSE(d.l_message()->isHidden());
    EXPECT_EQ(d.l_message()->text(),
        QStringLiteral("Picture too big (maximun : ") + QString::number(above.kilobytes) + "Ko)");
    EXPECT_EQ(record->image.toImage(), taken);
    EXPECT_EQ(shownOn(*d.c_control_picture()), preview) << "the preview is not redrawn";

    // The message gives the limit with its digits as they are.
    d.setPictureMax(0);
    d.pb_choosefile()->click();
    ASSERT_TRUE(settled(&d));
    EXPECT_EQ(d.l_message()->text(), "Picture too big (maximun : 0Ko)");
    EXPECT_EQ(record->image.toImage(), taken);
}

TEST_F(PictureDialogs, ChoicesThatGiveNoPictureLeaveTheRecordAsItWas)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString text = folder.filePath("notes.jpg");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    const QString good = folder.filePath("good.jpg");
    ASSERT_TRUE(writeFile(good, jpegOf(Qt::yellow, 300, 100)));

    QString answer;
    QVControlRef record = pictureRecord("picturefile");
    record->image = opaque(1000, 500);
    const QImage before = record->image.toImage();
    Open<W_PictureFile> open(record);
    W_PictureFile& d = open.dialog;
    d.chooseFile = OpenFileDialog([&](const QString&) { return answer; });
    ASSERT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 362, 181));

    struct Case {
        const char* what;
        QString path;
        const char* message; // nullptr: none shown
    };
    const Case cases[] = {
        { "a cancelled chooser", QString(), "File not found!" },
        { "a file that is no picture", text, nullptr },
        { "a file that is gone", folder.filePath("gone.jpg"), nullptr },
        { "a folder", folder.path(), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.path;
        d.pb_choosefile()->click();
        ASSERT_TRUE(settled(&d));
        EXPECT_EQ(record->image.toImage(), before);
        EXPECT_FALSE(record->image_check);
        EXPECT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 362, 181));
        if (c.message) {
            EXPECT_TRUE(d.l_message()->isVisible());
            EXPECT_EQ(d.l_message()->text(), c.message);
        } else {
            EXPECT_TRUE(d.l_message()->isHidden()) << "the message of a choice before is gone";
            EXPECT_EQ(d.l_message()->text(), "");
        }
        // Each choice starts without the message of the one before.
        answer = QString();
        d.pb_choosefile()->click();
        ASSERT_EQ(d.l_message()->text(), "File not found!");
    }

    // The message is hidden before the chooser shows.
    bool hiddenWhileChoosing = false;
    d.chooseFile = OpenFileDialog([&](const QString&) {
        hiddenWhileChoosing = d.l_message()->isHidden() && d.l_message()->text().isEmpty();
        return good;
    });
    d.pb_choosefile()->click();
    ASSERT_TRUE(settled(&d));
    EXPECT_TRUE(hiddenWhileChoosing);
    EXPECT_TRUE(d.l_message()->isHidden());
    EXPECT_EQ(record->image.size(), QSize(300, 100));
    EXPECT_EQ(paintedBounds(shownOn(*d.c_control_picture())), QRect(0, 0, 410, 136));
}

TEST_F(PictureDialogs, AChosenFileIsHeldAsItsFileAndGivesThePixelsReadFromIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage photo
        = gradientPicture(QSize(320, 240), Qt::yellow, Qt::darkBlue, {}, QRectF(60, 40, 120, 90), Qt::red);
    QImage clear(60, 40, QImage::Format_ARGB32);
    clear.fill(QColor(20, 200, 90, 120));
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        bool asFile;
    };
    const Case cases[] = {
        { "a JPEG", "photo.jpg", encodedImage(photo, "JPEG", 85), true },
        { "a JPEG named as a PNG", "photo.png", encodedImage(photo, "JPEG", 60), true },
        // Written without compression: the file takes more room than its pixels.
        { "a PNG larger than its pixels", "clear.png", encodedImage(clear, "PNG", 100), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        QVControlRef record = pictureRecord("picturefile");
        Open<W_PictureFile> open(record);
        W_PictureFile& d = open.dialog;
        d.chooseFile = OpenFileDialog([&](const QString&) { return path; });
        d.pb_choosefile()->click();
        ASSERT_TRUE(settled(&d));
        ASSERT_FALSE(record->image.isNull());
        EXPECT_EQ(record->image.heldAsFile(), c.asFile);
        if (c.asFile) {
            EXPECT_EQ(record->image.heldBytes(), c.bytes.size());
        }
        // The pixels the dialog read from the file, whether or not they were kept meanwhile: the
        // picture shown, and the one a save encodes.
        const QImage read(path);
        Picture::forgetKeptPixels();
        EXPECT_EQ(record->image.toImage(), read);
        EXPECT_EQ(record->image.sizeInBytes(), read.sizeInBytes());
        Canvas fitted;
        fitted.resize(410, 181);
        FitPreviewPicture(fitted, read);
        EXPECT_EQ(shownOn(*d.c_control_picture()), shownOn(fitted));
    }
}

TEST_F(PictureDialogs, AChosenPictureStaysAfterCancelAndSaveWritesTheRest)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath("good.jpg");
    ASSERT_TRUE(writeFile(good, jpegOf(Qt::yellow, 300, 100)));
    const OpenFileDialog chooser([&](const QString&) { return good; });

    for (const bool save : { false, true }) {
        SCOPED_TRACE(save ? "Save" : "Cancel");
        QVControlRef record = pictureRecord("picturefile");
        record->value = QStringLiteral("17");
        record->visible = true;
        Open<W_PictureFile> open(record);
        W_PictureFile& d = open.dialog;
        d.chooseFile = chooser;
        EXPECT_TRUE(d.cb_control_visible()->isChecked());
        EXPECT_FALSE(d.cb_control_resize()->isChecked());
        EXPECT_EQ(d.tf_top()->text(), "20");
        d.pb_choosefile()->click();
        d.cb_control_resize()->setChecked(true);
        d.cb_control_visible()->setChecked(false);
        d.tf_width()->setText("letters");
        d.tf_left()->setText("0");
        d.cb_control_datetime_visible()->setChecked(true);
        (save ? d.pb_save() : d.pb_cancel())->click();
        // Read beside the windows: the press waits for it, and the dialog closes once it is read.
        ASSERT_TRUE(chosenFilesRead());
        EXPECT_FALSE(d.isVisible());

        EXPECT_EQ(record->image.size(), QSize(300, 100)) << "the chosen picture stays either way";
        EXPECT_TRUE(record->image_check);
        EXPECT_EQ(record->value, "17") << "the stored picture's id is the editor's save's business";
        EXPECT_EQ(record->name, "Picture");
        EXPECT_EQ(record->resize, save);
        EXPECT_EQ(record->visible, !save);
        EXPECT_EQ(record->width, 200);
        EXPECT_EQ(record->left, save ? 0 : 10);
        EXPECT_EQ(record->datetime_visible, save);
        EXPECT_EQ(record->datetime_day, save ? "0000000" : "");
    }
}

// A large picture file takes seconds to decode, encode as it would be stored and scale to the
// preview: "Choose file" returns once the file is chosen, the dialog answers meanwhile, and the
// picture goes into the record and the preview once read, the very picture and preview that
// reading it at once gave.
TEST_F(PictureDialogs, ALargeChosenFileIsReadBesideTheDialog)
{
    QImage halves(5600, 5600, QImage::Format_RGB32);
    halves.fill(QColor(60, 60, 60));
    {
        QPainter painter(&halves);
        painter.fillRect(QRect(0, 0, 2800, 5600), QColor(230, 230, 230));
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "a 5000 x 5000 JPEG from a camera", "camera.jpg", bigCameraJpeg(0) },
        // A PNG decodes whole, 120 MiB of pixels, just within the decoding limit.
        { "a 5600 x 5600 PNG", "halves.png", encodedImage(halves, "PNG") },
    };
    halves = QImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        heldReading.reset();
        QVControlRef record = pictureRecord("picturefile");
        record->image = opaque(100, 50);
        Open<W_PictureFile> open(record);
        W_PictureFile& d = open.dialog;
        const QImage before = shownOn(*d.c_control_picture());
        d.chooseFile = OpenFileDialog([&path](const QString&) { return path; });
        d.beforeReading = &heldChosenFile;
        const quint64 scaledBefore = Graphics::picturesScaled();

        heldReading.hold();
        d.pb_choosefile()->click();
        // Back in the event loop with the file still being read: nothing of it yet, and the
        // dialog takes input.
        ASSERT_TRUE(heldReading.reached(1));
        EXPECT_FALSE(heldReading.onTheApplicationsThread) << "read on the window's thread";
        EXPECT_EQ(record->image.size(), QSize(100, 50));
        EXPECT_FALSE(record->image_check);
        EXPECT_EQ(shownOn(*d.c_control_picture()), before);
        typeInto(d.tf_top(), "33");
        EXPECT_EQ(d.tf_top()->text(), "33");
        heldReading.release();
        ASSERT_TRUE(settled(&d));

        EXPECT_EQ(Graphics::picturesScaled(), scaledBefore) << "scaled on the window's thread";
        EXPECT_TRUE(d.l_message()->isHidden());
        EXPECT_TRUE(record->image_check);
        EXPECT_TRUE(record->image.heldAsFile());
        const QImage read(path);
        ASSERT_EQ(record->image.size(), read.size());
        EXPECT_TRUE(record->image.toImage() == read) << "the pixels read from the file";
        Canvas fitted;
        fitted.resize(410, 181);
        FitPreviewPicture(fitted, read);
        EXPECT_EQ(shownOn(*d.c_control_picture()), shownOn(fitted));
    }
}

// A file chosen while an earlier one is still being read replaces it: what the later one gives
// (its picture, or the record's picture as it was with the reason) is all that shows, never the
// earlier picture.
TEST_F(PictureDialogs, AChoiceReplacesOneStillBeingRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = folder.filePath("first.jpg");
    const QString second = folder.filePath("second.jpg");
    const QString text = folder.filePath("notes.jpg");
    ASSERT_TRUE(writeFile(first, jpegOf(Qt::yellow, 300, 100)));
    ASSERT_TRUE(writeFile(second, jpegOf(Qt::blue, 200, 100)));
    ASSERT_TRUE(writeFile(text, "not a picture at all"));
    struct Case {
        const char* what;
        QString path;
        qint64 pictureMax; // for the later choice
        QSize recorded; // the record's picture at the end
        const char* message; // nullptr: none shown
    };
    const Case cases[] = {
        { "a picture", second, 512, { 200, 100 }, nullptr },
        { "a picture too big", second, 0, { 100, 50 }, "Picture too big (maximun : 0Ko)" },
        { "a file that is no picture", text, 512, { 100, 50 }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heldReading.reset();
        QVControlRef record = pictureRecord("picturefile");
        record->image = opaque(100, 50);
        Open<W_PictureFile> open(record);
        W_PictureFile& d = open.dialog;
        const QImage before = shownOn(*d.c_control_picture());
        QString answer = first;
        d.chooseFile = OpenFileDialog([&answer](const QString&) { return answer; });
        d.beforeReading = &heldChosenFile;

        heldReading.hold();
        d.pb_choosefile()->click();
        ASSERT_TRUE(heldReading.reached(1));
        answer = c.path;
        d.setPictureMax(c.pictureMax);
        d.pb_choosefile()->click();
        // The later file is read once the earlier read has ended.
        EXPECT_EQ(heldReading.count(&HeldReading::entered), 1);
        EXPECT_EQ(record->image.size(), QSize(100, 50));
        heldReading.release();
        ASSERT_TRUE(settled(&d));

        EXPECT_EQ(heldReading.count(&HeldReading::entered), 2);
        EXPECT_EQ(record->image.size(), c.recorded);
        EXPECT_EQ(record->image_check, c.recorded != QSize(100, 50));
        const QImage shown = shownOn(*d.c_control_picture());
        if (c.recorded == QSize(100, 50)) {
            EXPECT_EQ(shown, before) << "the preview of the record's picture stays";
        } else {
            const QColor centre = shown.pixel(paintedBounds(shown).center());
            EXPECT_GT(centre.blue(), 200) << "the later picture";
            EXPECT_LT(centre.red(), 60);
        }
        EXPECT_EQ(d.l_message()->isHidden(), c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(d.l_message()->text(), c.message);
        }
    }

    // A press whose chooser is cancelled meanwhile leaves the earlier file to be read and taken,
    // but only its own message shows: the earlier refusal came before it.
    heldReading.reset();
    QVControlRef record = pictureRecord("picturefile");
    Open<W_PictureFile> open(record);
    W_PictureFile& d = open.dialog;
    QString answer = second;
    d.chooseFile = OpenFileDialog([&answer](const QString&) { return answer; });
    d.beforeReading = &heldChosenFile;
    heldReading.hold();
    d.setPictureMax(0);
    d.pb_choosefile()->click();
    ASSERT_TRUE(heldReading.reached(1));
    answer = QString();
    d.pb_choosefile()->click();
    heldReading.release();
    ASSERT_TRUE(settled(&d));
    EXPECT_EQ(d.l_message()->text(), "File not found!");
}

// Leaving the dialog while a chosen file is still being read. "Save" and "Cancel" keep the chosen
// picture, as they keep one already read: they wait for the read with the dialog open and saying
// so, every window answering meanwhile, then go on with the picture in the record; of two presses,
// the last goes on. A dialog that closes otherwise, or goes away, stops the read: nothing of it
// reaches the record afterwards.
TEST_F(PictureDialogs, LeavingWhileAChosenFileIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath("chosen.jpg");
    ASSERT_TRUE(writeFile(chosen, jpegOf(Qt::yellow, 2000, 1000)));
    enum class Leave { Save, Cancel, SaveThenCancel, CancelThenSave, Closed, Gone };
    struct Case {
        const char* what;
        Leave leave;
        bool waits; // the dialog stays open until the read ends
        bool arrives; // the chosen picture goes into the record
        bool saved; // the fields are written
    };
    const Case cases[] = {
        { "Save", Leave::Save, true, true, true },
        { "Cancel", Leave::Cancel, true, true, false },
        { "Save, then Cancel", Leave::SaveThenCancel, true, true, false },
        { "Cancel, then Save", Leave::CancelThenSave, true, true, true },
        { "the dialog closed otherwise", Leave::Closed, false, false, false },
        { "the dialog gone", Leave::Gone, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heldReading.reset();
        QVControlRef record = pictureRecord("picturefile");
        record->image = opaque(100, 50);
        auto d = shownChoosing(record, chosen);
        ASSERT_TRUE(d);
        d->beforeReading = &heldChosenFile;
        d->tf_left()->setText("0");

        heldReading.hold();
        d->pb_choosefile()->click();
        ASSERT_TRUE(heldReading.reached(1));
        switch (c.leave) {
        case Leave::Save:
            d->pb_save()->click();
            break;
        case Leave::Cancel:
            d->pb_cancel()->click();
            break;
        case Leave::SaveThenCancel:
            d->pb_save()->click();
            d->pb_cancel()->click();
            break;
        case Leave::CancelThenSave:
            d->pb_cancel()->click();
            d->pb_save()->click();
            break;
        case Leave::Closed:
            d->Close();
            break;
        case Leave::Gone:
            d.reset();
            break;
        }
        if (d) {
            EXPECT_EQ(d->isVisible(), c.waits);
            if (c.waits) {
                EXPECT_TRUE(d->l_message()->isVisible());
                EXPECT_EQ(d->l_message()->text(), "Reading the picture...");
            }
        }
        EXPECT_EQ(heldReading.count(&HeldReading::ended), 0);
        EXPECT_EQ(record->image.size(), QSize(100, 50));
        EXPECT_FALSE(record->image_check);
        EXPECT_EQ(record->left, 10) << "nothing written before the read ends";

        // Every window answers while the read goes on: the event loop turns, another window takes
        // a click.
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        EXPECT_TRUE(QTest::qWaitFor([&turned] { return turned; }, 60000));
        QPushButton other(QStringLiteral("Other window"));
        bool clicked = false;
        QObject::connect(&other, &QPushButton::clicked, [&clicked] { clicked = true; });
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        QTest::mouseClick(&other, Qt::LeftButton);
        EXPECT_TRUE(clicked);
        EXPECT_EQ(heldReading.count(&HeldReading::ended), 0);
        if (d) {
            EXPECT_EQ(d->isVisible(), c.waits);
        }

        // The picture is in the record by the time the dialog closes.
        QSize atClosing;
        if (d)
            QObject::connect(d.get(), &ModalDialog::Closing, [&] { atClosing = record->image.size(); });
        heldReading.release();
        ASSERT_TRUE(chosenFilesRead());
        if (d) {
            EXPECT_FALSE(d->isVisible());
        }
        if (c.waits) {
            EXPECT_EQ(atClosing, QSize(2000, 1000));
        }
        if (c.arrives) {
            EXPECT_EQ(record->image.size(), QSize(2000, 1000)) << "the chosen picture stays either way";
            EXPECT_TRUE(record->image_check);
        } else {
            EXPECT_EQ(record->image.size(), QSize(100, 50));
            EXPECT_FALSE(record->image_check);
        }
        EXPECT_EQ(record->left, c.saved ? 0 : 10);
    }
}

// A read that has spent the wait's bound of its thread's processor time after "Save" (a decode
// that its own bound did not end) is stopped and refused with the limit's message; the dialog
// stays open over the record's picture as it was. The read spends it in the test's gate, which
// keeps its processor busy until let go.
TEST_F(PictureDialogs, AReadPastTheWaitsBoundIsStoppedAndRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath("chosen.jpg");
    ASSERT_TRUE(writeFile(chosen, jpegOf(Qt::yellow, 300, 100)));
    QVControlRef record = pictureRecord("picturefile");
    record->image = opaque(100, 50);
    auto d = shownChoosing(record, chosen);
    ASSERT_TRUE(d);
    std::atomic<bool> spinning { false };
    std::atomic<bool> letGo { false };
    d->beforeReading = [&](const QString&) {
        spinning = true;
        QElapsedTimer bound;
        bound.start();
        while (!letGo && bound.elapsed() < 60000) { }
    };
    const ScopedOverride wait(W_PictureFile::readWaitMs, 20);

    d->pb_choosefile()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinning.load(); }, 60000));
    d->pb_save()->click();
    EXPECT_EQ(d->l_message()->text(), "Reading the picture...");
    ASSERT_TRUE(QTest::qWaitFor(
        [&d] { return d->l_message()->text() == "Picture too big (maximun : 512Ko)"; }, 60000));
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->l_message()->isVisible());
    EXPECT_FALSE(d->choosing()) << "the read is stopped";
    letGo = true;
    ASSERT_TRUE(chosenFilesRead());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->l_message()->text(), "Picture too big (maximun : 512Ko)");
    EXPECT_EQ(record->image.size(), QSize(100, 50));
    EXPECT_FALSE(record->image_check);
}

// A read that waits for its turn in the reading budget (the canvas's reads hold all of it) past
// the wait's bound after "Save" is not refused for it: it spends no processor time waiting. Once
// the others give their room back it is read, and the dialog closes with the picture.
TEST_F(PictureDialogs, AReadThatWaitsForItsTurnPastTheWaitsBoundIsNotRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath("chosen.jpg");
    ASSERT_TRUE(writeFile(chosen, jpegOf(Qt::yellow, 300, 100)));
    QVControlRef record = pictureRecord("picturefile");
    record->image = opaque(100, 50);
    auto d = shownChoosing(record, chosen);
    ASSERT_TRUE(d);
    // The wait shortened alone: the decoder's own bounds stay the fixture's, which the read of
    // this small picture keeps well within once its turn comes, also in a sanitizer build on a
    // busy machine. The test waits several times as long as the dialog.
    constexpr int kWaitMs = 200;
    const ScopedOverride wait(W_PictureFile::readWaitMs, kWaitMs);
    // The whole budget held: small reads have no room of their own either.
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    BudgetHolder holder;

    d->pb_choosefile()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return ReadingBudget::waitingCount() == 1; }, 60000));
    d->pb_save()->click();
    EXPECT_EQ(d->l_message()->text(), "Reading the picture...");
    // Past the wait's bound: a timer started after the dialog's, of three times its length,
    // fires after it.
    bool past = false;
    QTimer::singleShot(3 * kWaitMs, [&past] { past = true; });
    ASSERT_TRUE(QTest::qWaitFor([&past] { return past; }, 60000));
    EXPECT_EQ(d->l_message()->text(), "Reading the picture...") << "refused for its wait";
    EXPECT_TRUE(d->choosing());
    EXPECT_EQ(ReadingBudget::waitingCount(), 1);

    holder.letGo();
    EXPECT_TRUE(QTest::qWaitFor([&d] { return !d->isVisible(); }, 60000)) << "closes once read";
    EXPECT_EQ(record->image.size(), QSize(300, 100));
    EXPECT_TRUE(record->image_check);
    ASSERT_TRUE(chosenFilesRead());
}

// "Save" or "Cancel" pressed right after choosing a large photograph, while it is still being read
// (its decoding, its encoding as it would be stored and its preview take a good part of a second):
// nothing handles events between the presses, so the read is surely under way. The press returns
// at once with the dialog open and saying that it reads the picture, and the dialog closes once
// the picture is in the record.
TEST_F(PictureDialogs, SaveOrCancelRightAfterChoosingALargePictureCloseWithIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("camera.jpg");
    ASSERT_TRUE(writeFile(path, bigCameraJpeg(0)));
    for (const bool save : { true, false }) {
        SCOPED_TRACE(save ? "Save" : "Cancel");
        QVControlRef record = pictureRecord("picturefile");
        record->image = opaque(100, 50);
        auto d = shownChoosing(record, path);
        ASSERT_TRUE(d);
        d->tf_left()->setText("0");

        d->pb_choosefile()->click();
        (save ? d->pb_save() : d->pb_cancel())->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->l_message()->text(), "Reading the picture...");
        EXPECT_EQ(record->image.size(), QSize(100, 50)) << "the press waited for the read";
        EXPECT_EQ(record->left, 10);

        EXPECT_TRUE(QTest::qWaitFor([&d] { return !d->isVisible(); }, 60000)) << "closes once read";
        EXPECT_EQ(record->image.size(), QSize(5000, 5000)) << "the chosen picture is in the record";
        EXPECT_TRUE(record->image_check);
        EXPECT_EQ(record->left, save ? 0 : 10);
        EXPECT_TRUE(d->l_message()->isHidden());
    }
}

// A chosen file refused once "Save" was pressed during its read is told with the limit's message,
// and the dialog stays open over the record's picture as it was: the user sees why, and may
// choose another file or leave. The read is held until "Save" has been pressed, so that the
// refusal surely comes after the press.
TEST_F(PictureDialogs, ARefusalAfterSaveIsToldAndTheDialogStays)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("photograph.jpg");
    ASSERT_TRUE(writeFile(path, jpegOf(Qt::yellow, 300, 100)));
    heldReading.reset();
    QVControlRef record = pictureRecord("picturefile");
    record->image = opaque(100, 50);
    auto d = shownChoosing(record, path);
    ASSERT_TRUE(d);
    const QImage before = shownOn(*d->c_control_picture());
    d->setPictureMax(0);
    d->beforeReading = &heldChosenFile;
    d->tf_left()->setText("0");

    heldReading.hold();
    d->pb_choosefile()->click();
    ASSERT_TRUE(heldReading.reached(1));
    d->pb_save()->click();
    heldReading.release();
    ASSERT_TRUE(chosenFilesRead());

    EXPECT_TRUE(d->isVisible()) << "the dialog stays open to tell the refusal";
    EXPECT_TRUE(d->l_message()->isVisible());
    EXPECT_EQ(d->l_message()->text(), "Picture too big (maximun : 0Ko)");
    EXPECT_EQ(record->image.size(), QSize(100, 50)) << "the record's picture stays";
    EXPECT_FALSE(record->image_check);
    EXPECT_EQ(record->left, 10) << "nothing saved yet";
    EXPECT_EQ(shownOn(*d->c_control_picture()), before) << "the preview is not redrawn";

    // Pressed again, with nothing being read, the button answers at once.
    d->pb_save()->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(record->left, 0);
    EXPECT_EQ(record->image.size(), QSize(100, 50));
}

// "Cancel" pressed while a chosen file is being read closes the dialog once the read ends, also
// when the file is refused: the record's picture stays as it was, which is all that "Cancel" asks,
// and what a press made just after the refusal gives. A press that came before the verdict was
// once given up for it, and the dialog stayed open until pressed again: so it went with 50 MB of
// fill bytes before a small picture, whose read, a few tenths of a second, was refused for the
// processor time of its walk over them on a busy machine, when "Cancel" came within its read.
// Each read is held until "Cancel" has been pressed, so that the verdict surely comes after it.
TEST_F(PictureDialogs, CancelPressedWhileAChosenFileIsReadClosesTheDialogWhateverItsVerdict)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photograph = folder.filePath("photograph.jpg");
    ASSERT_TRUE(writeFile(photograph, jpegOf(Qt::yellow, 300, 100)));
    const QString fill = folder.filePath("fill.jpg");
    const QByteArray small = jpegOf(Qt::blue, 8, 8);
    ASSERT_TRUE(writeFile(fill, small.left(2) + QByteArray(50'000'000, char(0xFF)) + small.mid(2)));
    enum class Verdict { Taken, OverTheLimit, OverItsProcessorBound, PastTheWait };
    struct Case {
        const char* what;
        QString path;
        Verdict verdict;
    };
    const Case cases[] = {
        { "50 MB of fill bytes before a small picture, read", fill, Verdict::Taken },
        { "50 MB of fill bytes before a small picture, refused for its walk's processor time", fill,
            Verdict::OverItsProcessorBound },
        { "a photograph over the limit", photograph, Verdict::OverTheLimit },
        { "a read stopped past the wait's bound", photograph, Verdict::PastTheWait },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heldReading.reset();
        QVControlRef record = pictureRecord("picturefile");
        record->image = opaque(100, 50);
        auto d = shownChoosing(record, c.path);
        ASSERT_TRUE(d);
        d->tf_left()->setText("0");
        // The walk over the fill bytes alone takes tens of milliseconds of processor time.
        const ScopedOverride bound(
            PictureDecoder::processorBoundMs, c.verdict == Verdict::OverItsProcessorBound ? 1 : 60000);
        d->setPictureMax(c.verdict == Verdict::OverTheLimit ? 0 : 512);
        // The read past the wait's bound spends it in the gate, its processor kept busy until
        // let go.
        const ScopedOverride wait(W_PictureFile::readWaitMs, c.verdict == Verdict::PastTheWait ? 20 : 30 * 60000);
        std::atomic<bool> letGo { false };
        if (c.verdict == Verdict::PastTheWait) {
            d->beforeReading = [&letGo](const QString& path) {
                heldChosenFile(path);
                QElapsedTimer spent;
                spent.start();
                while (!letGo && spent.elapsed() < 60000) { }
            };
        } else {
            d->beforeReading = &heldChosenFile;
        }

        heldReading.hold();
        d->pb_choosefile()->click();
        ASSERT_TRUE(heldReading.reached(1));
        d->pb_cancel()->click();
        EXPECT_TRUE(d->isVisible()) << "waits for the read";
        EXPECT_EQ(d->l_message()->text(), "Reading the picture...");
        heldReading.release();
        if (c.verdict == Verdict::PastTheWait) {
            EXPECT_TRUE(QTest::qWaitFor([&d] { return !d->isVisible(); }, 60000)) << "closes once stopped";
            letGo = true;
        }
        ASSERT_TRUE(chosenFilesRead());

        EXPECT_FALSE(d->isVisible()) << "Cancel went on";
        EXPECT_TRUE(d->l_message()->isHidden());
        EXPECT_EQ(record->left, 10) << "nothing written";
        if (c.verdict == Verdict::Taken) {
            EXPECT_EQ(record->image.size(), QSize(8, 8)) << "the chosen picture stays";
            EXPECT_TRUE(record->image_check);
        } else {
            EXPECT_EQ(record->image.size(), QSize(100, 50)) << "the record's picture stays";
            EXPECT_FALSE(record->image_check);
        }
    }
}

// What the canvas's decoder will not read whole, the dialog refuses with the limit's message, and
// the record's picture and the preview stay as they were: a progressive JPEG whose thousands of
// scans each take a pass over the whole picture (seconds of a reader's time for a few tens of
// kilobytes), and a photograph whose decode needs more memory than a read may take. A file whose
// header reads and whose pixels are damaged is no picture: nothing is said. Refused after "Save",
// such a file leaves the record as it was all the same, and the dialog open with the message.
TEST_F(PictureDialogs, WhatTheDecoderRefusesIsRefusedWithTheMessage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* what;
        QByteArray file;
        int processorBoundMs; // the decoder's, while this file is read
        int decodeLimitMiB;
        bool message;
    };
    // About four seconds of a reader's time here read whole (over a second on a machine three
    // times as fast), against a tenth of that.
    const Case cases[] = {
        { "a JPEG of 4,000 scans", progressiveJpeg(1024, 1024, 4000), 250, 128, true },
        // 2400 x 1800, 16.5 MiB decoded, against a limit of 8.
        { "a photograph past the decoding limit", jpegOf(Qt::yellow, 2400, 1800), 60000, 8, true },
        // Its picture is small, but the file itself takes more than its decode may: 2 MiB of
        // trailing bytes against a limit of 1.
        { "a file larger than the decoding limit", jpegOf(Qt::yellow) + QByteArray(2 << 20, 'x'), 60000, 1,
            true },
        { "a PNG whose pixels are damaged", damagedPng(), 60000, 128, false },
        // Honest pictures that JPEG, which the project stores, cannot hold: no side above 65535.
        { "a PNG of 1 x 1,000,000", encodedImage(detailed(1, 1'000'000, 7), "PNG"), 60000, 336, true },
        { "a PNG of 1,000,000 x 1", encodedImage(detailed(1'000'000, 1, 8), "PNG"), 60000, 336, true },
    };
    for (const Case& c : cases) {
        for (const bool saved : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (saved ? ", saved right after" : ""));
            const ScopedOverride bound(PictureDecoder::processorBoundMs, c.processorBoundMs);
            const ScopedOverride limit(MemoryBudgets::decodeLimitMiB, c.decodeLimitMiB);
            const QString path = folder.filePath(QStringLiteral("chosen.jpg"));
            ASSERT_TRUE(writeFile(path, c.file));
            QVControlRef record = pictureRecord("picturefile");
            record->image = opaque(100, 50);
            auto d = shownChoosing(record, path);
            ASSERT_TRUE(d);
            const QImage before = shownOn(*d->c_control_picture());
            d->pb_choosefile()->click();
            if (saved)
                d->pb_save()->click();
            ASSERT_TRUE(chosenFilesRead());
            EXPECT_EQ(record->image.size(), QSize(100, 50)) << "the record's picture stays";
            EXPECT_FALSE(record->image_check);
            // Refused after "Save", the dialog stays open to say why; a file that is no picture
            // says nothing, and the save goes on.
            EXPECT_EQ(d->isVisible(), !saved || c.message);
            if (saved && !c.message)
                continue;
            EXPECT_EQ(shownOn(*d->c_control_picture()), before) << "the preview is not redrawn";
            EXPECT_EQ(d->l_message()->isVisible(), c.message);
            EXPECT_EQ(d->l_message()->text(), c.message ? "Picture too big (maximun : 512Ko)" : "");
        }
    }
}

// A "Test" that fetches a large picture scales it to the preview beside the dialog too: the
// window's thread only shows the result, the preview that scaling it there gave.
TEST_F(PictureDialogs, TheTestedPictureIsScaledBesideTheDialog)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        photo.fill(QColor(30, 40, 220));
        painter.fillRect(QRect(0, 0, 800, 1200), QColor(240, 200, 30));
    }
    const QByteArray jpeg = encodedImage(photo, "JPEG", 90);
    const QString url = publish("large.jpg", jpeg);
    for (const char* type : { "pictureurl", "webcam" }) {
        SCOPED_TRACE(type);
        QVControlRef record = pictureRecord(type);
        std::unique_ptr<UrlPictureDialog> d;
        if (record->isKind("webcam"))
            d = std::make_unique<W_Webcam>();
        else
            d = std::make_unique<W_PictureUrl>();
        d->setElement(record);
        d->Fill();
        d->tf_control_value()->setPlainText(url);
        const quint64 scaledBefore = Graphics::picturesScaled();
        d->PushButton1()->click();
        ASSERT_TRUE(settled(d.get()));
        EXPECT_EQ(Graphics::picturesScaled(), scaledBefore) << "scaled on the window's thread";
        EXPECT_TRUE(d->l_message()->isHidden());
        Canvas fitted;
        fitted.resize(410, 155);
        FitPreviewPicture(fitted, QVApi::ReadHTTPPicture(jpeg));
        const QImage shown = shownOn(*d->c_control_picture());
        EXPECT_EQ(paintedBounds(shown), QRect(0, 0, 206, 155));
        EXPECT_EQ(shown, shownOn(fitted));
    }
}

TEST_F(PictureDialogs, Screenshots)
{
    // The three dialogs as a user sees them, with a picture, for a look by eye: written to the
    // folder that QUORVEL_SCREENSHOTS names, else to a temporary one.
    QTemporaryDir temporary;
    QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    if (folder.isEmpty())
        folder = temporary.path();
    QImage picture(800, 450, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 450);
        sky.setColorAt(0, QColor(90, 150, 220));
        sky.setColorAt(1, QColor(250, 220, 160));
        painter.fillRect(picture.rect(), sky);
        painter.setBrush(QColor(60, 120, 60));
        painter.drawEllipse(QPoint(400, 600), 600, 300);
    }
    QVControlRef url = pictureRecord("pictureurl");
    url->image = picture;
    url->value = QStringLiteral("https://cam.example/lobby.jpg");
    url->username = QStringLiteral("ann");
    url->password = QStringLiteral("s3cret");
    url->delay = 5;
    url->autorefresh = true;
    const auto save = [&folder](QWidget& dialog, const char* name) {
        const QImage image = dialog.grab().toImage();
        EXPECT_EQ(image.size(), dialog.size() * dialog.devicePixelRatio());
        EXPECT_TRUE(image.save(folder + "/" + name)) << name;
    };
    Open<W_PictureUrl> a(url);
    save(a.dialog, "w_pictureurl.png");
    QVControlRef cam = pictureRecord("webcam");
    cam->image = picture.scaled(300, 400);
    Open<W_Webcam> b(cam);
    save(b.dialog, "w_webcam.png");
    QVControlRef file = pictureRecord("picturefile");
    file->image = picture;
    Open<W_PictureFile> c(file);
    c.dialog.chooseFile = OpenFileDialog([](const QString&) { return QString(); });
    c.dialog.pb_choosefile()->click();
    save(c.dialog, "w_picturefile.png");
}

TEST_F(PictureDialogs, ReturnInAOneLineFieldSavesAndEscapeCancels)
{
    struct Case {
        const char* type;
        std::function<std::unique_ptr<PropertyDialog>()> make;
    };
    const Case cases[] = {
        { "pictureurl", [] { return std::make_unique<W_PictureUrl>(); } },
        { "webcam", [] { return std::make_unique<W_Webcam>(); } },
        { "picturefile", [] { return std::make_unique<W_PictureFile>(); } },
    };
    for (const Case& c : cases) {
        for (const bool save : { true, false }) {
            SCOPED_TRACE(std::string(c.type) + (save ? " Return" : " Escape"));
            QVControlRef record = pictureRecord(c.type);
            std::unique_ptr<PropertyDialog> d = c.make();
            d->setElement(record);
            d->Fill();
            d->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
            typeInto(d->tf_top(), "77");
            QTest::keyClick(d->tf_top(), save ? Qt::Key_Return : Qt::Key_Escape);
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(record->top, save ? 77 : 20);
        }
    }
}


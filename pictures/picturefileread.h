#pragma once

#include "overridable.h"
#include "picturedecoder.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

// A picture file read beside the window's thread, as every picture the program reads is: by the
// decoder, within its bounds and its one share of the reading budget (ReadingBudget::readFile), on
// a thread of its own pool. What it gives (a null image for a file that gives no picture) is told
// on the application's thread, unless the read was let go first.
//
// Letting it go (destroying it) stops the read at its next step and tells nothing from then on,
// not even what is already on its way; so whoever holds it can tell into itself. The program's end
// stops every read under way as it begins (ProgramEnd) and joins their threads once the
// application object goes.
class PictureFileRead {
public:
    using Ended = std::function<void(const QImage& pixels)>;

    // Starts reading `file` at its own size, or no side longer than `maxSide` (0: its own).
    // Application's thread only.
    PictureFileRead(QByteArray file, int maxSide, Ended ended);
    // Starts reading `file` for a place that shows it stretched over `shown` pixels (an empty
    // size: at its own size): no wider and no taller than that, and no smaller than it on either
    // side where the picture is not. It is read at the size of its own shape that covers `shown`
    // (its own where that is smaller), then brought within it by area averaging, on the reading
    // thread; a picture whose read at that size passes the decoder's bounds reads at the smaller
    // size it names instead.
    PictureFileRead(QByteArray file, const QSize& shown, Ended ended);
    ~PictureFileRead();
    PictureFileRead(const PictureFileRead&) = delete;
    PictureFileRead& operator=(const PictureFileRead&) = delete;

    // Whether what it gives is still to be told.
    bool pending() const;

    // What the read for a place of `shown` pixels gives (see the constructor), read on the calling
    // thread within its one share of the reading budget; a null image for no picture, or once
    // `stop` is requested, which every step of the read looks at, the walk of the file's headers
    // that finds its size first included.
    static QImage readForShown(const QByteArray& file, const QSize& shown, const PictureDecoder::Stop& stop);

    // Reads under way in the process, stopped ones included, until their threads leave them.
    static int underWay();

    // Runs on the application's thread as each read is handed to its thread, before its
    // constructor returns: a test that waits there for the read's thread orders that thread's
    // work before the rest of the construction, as a busy machine may. None in the program.
    static inline Overridable<void (*)()> handedOver { nullptr };

private:
    void start();

    struct State;
    std::shared_ptr<State> state_;
};

#include "chosenfileread.h"

#include "fitpreviewpicture.h"
#include "memorybudgets.h"
#include "programend.h"
#include "projectsave.h"
#include "readingbudget.h"
#include "saturating.h"
#include "threadprocessortime.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QObject>

#include <list>
#include <utility>

// The reads under way in the program: each one's thread is joined on the application's thread once
// its read has ended, after what it gave is told. The program's end stops those still under way as
// it begins (ProgramEnd), beside every other read, and joins them once the application object
// goes: a stopped read ends at its next step, and tells nothing.
class ChosenFileReads : public QObject {
public:
    static ChosenFileReads& instance()
    {
        // Never destroyed: a read may end while the program ends.
        static ChosenFileReads* reads = [] {
            auto* made = new ChosenFileReads;
            ProgramEnd::whenBegun([made] { made->stopAll(); });
            if (const QCoreApplication* application = QCoreApplication::instance()) {
                made->moveToThread(application->thread());
                qAddPostRoutine([] { instance().stopAndJoinAll(); });
            }
            return made;
        }();
        return *reads;
    }

    int underWay()
    {
        std::lock_guard guard(lock_);
        return int(reads_.size());
    }

    // Lists the read and starts its thread; false, starting nothing, once the program ends.
    bool start(const std::shared_ptr<ChosenFileRead>& read, const std::shared_ptr<ChosenFileRead>& after)
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return false;
        reads_.push_back(read);
        read->thread_ = std::thread([this, read, after] {
            read->run(after);
            ended(read);
        });
        return true;
    }

private:
    // From the read's thread, as it ends.
    void ended(const std::shared_ptr<ChosenFileRead>& read)
    {
        {
            std::lock_guard guard(lock_);
            if (closed_)
                return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, read] {
                read->tell();
                join(read);
            },
            Qt::QueuedConnection);
    }

    void join(const std::shared_ptr<ChosenFileRead>& read)
    {
        {
            std::lock_guard guard(lock_);
            reads_.remove(read);
        }
        // Its read has ended: this waits for the thread's last instructions only.
        if (read->thread_.joinable())
            read->thread_.join();
    }

    // As the program's end begins.
    void stopAll()
    {
        std::lock_guard guard(lock_);
        for (const auto& read : reads_)
            read->stop_.request();
    }

    // As the application object goes: no read starts from now on, and those under way, stopped,
    // are joined.
    void stopAndJoinAll()
    {
        ProgramEnd::begin();
        std::list<std::shared_ptr<ChosenFileRead>> reads;
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            reads.swap(reads_);
        }
        // Those started since the end began are stopped too.
        for (const auto& read : reads)
            read->stop_.request();
        bool late = false;
        for (const auto& read : reads) {
            if (!read->thread_.joinable())
                continue;
            late = !read->waitUntilEnded(ProgramEnd::deadline()) || late;
            read->thread_.join();
        }
        if (late)
            ProgramEnd::noteLate("the reads of chosen picture files");
    }

    std::mutex lock_;
    std::list<std::shared_ptr<ChosenFileRead>> reads_;
    bool closed_ = false;
};

namespace {

using Outcome = ChosenFileRead::Outcome;

// What a read of the decoder that gave neither the header nor the pixels makes of the file:
// stopped; refused for what reading it costs (too much memory, or the processor time the
// decoder lets such a read take), which is a picture too big to store; or no picture.
Outcome unread(PictureDecoder::Outcome decoded, bool overran)
{
    switch (decoded) {
    case PictureDecoder::Outcome::Stopped:
        return Outcome::Stopped;
    case PictureDecoder::Outcome::Refused:
        return Outcome::TooBig;
    case PictureDecoder::Outcome::Read:
    case PictureDecoder::Outcome::Unreadable:
        break;
    }
    return overran ? Outcome::TooBig : Outcome::NoPicture;
}

// The file's bytes, read a piece at a time until the stop is requested: a file on a slow disk
// stops as a decode does. Outcome::Taken with the bytes; a file larger than the decoding limit is
// no picture that could be read whole.
Outcome readFile(const QString& path, const PictureDecoder::Stop& stop, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::NoPicture;
    const qint64 limit = qint64(MemoryBudgets::decodeLimitMiB.get()) * 1024 * 1024;
    if (file.size() > limit)
        return Outcome::TooBig;
    constexpr qint64 kPiece = 1024 * 1024;
    bytes->reserve(qsizetype(file.size()));
    while (!file.atEnd()) {
        if (stop.requested())
            return Outcome::Stopped;
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return Outcome::NoPicture;
        if (qint64(bytes->size()) + piece.size() > limit)
            return Outcome::TooBig;
        bytes->append(piece);
        if (piece.isEmpty())
            break;
    }
    return Outcome::Taken;
}

} // namespace

ChosenFileRead::ChosenFileRead(Request request, Ended ended)
    : request_(std::move(request)), ended_(std::move(ended))
{
}

std::shared_ptr<ChosenFileRead> ChosenFileRead::start(
    Request request, Ended ended, const std::shared_ptr<ChosenFileRead>& after)
{
    auto read = std::make_shared<ChosenFileRead>(std::move(request), std::move(ended));
    if (!ChosenFileReads::instance().start(read, after))
        read->stop_.request();
    return read;
}

ChosenFileRead::Result ChosenFileRead::readNow(const Request& request, const PictureDecoder::Stop& stop)
{
    Result result;
    result.maxKb = request.maxKb;
    if (stop.requested())
        return result;
    if (request.gate)
        request.gate(request.path);

    QByteArray bytes;
    result.outcome = readFile(request.path, stop, &bytes);
    if (result.outcome != Outcome::Taken)
        return result;

    // Read as the canvas reads a stored picture: the same decoder, the same bounds, one share of
    // the reading budget. Whole: the project stores the picture at its own size, so a picture
    // whose decode at that size would take more memory than a read may is refused before it is
    // decoded, as the canvas refuses to read it whole. The share is held until the read ends:
    // it counts, beside the decode, one more picture of its size, which its encoding takes (a
    // transparent picture laid on white, the encoded bytes) and its copy kept with the picture.
    PictureDecoder::Header header;
    ReadingBudget::Share share;
    const PictureDecoder::Pixels pixels = ReadingBudget::readFile(bytes, 0, &stop, &header, 1, &share);
    if (pixels.outcome != PictureDecoder::Outcome::Read) {
        // A picture whose header reads but whose decode at its own size passes the memory a read
        // may take is too big to store, whatever smaller size would read.
        const bool tooLarge
            = header.outcome == PictureDecoder::Outcome::Read && !PictureDecoder::fitsAt(header, header.size);
        result.outcome = tooLarge ? Outcome::TooBig : unread(pixels.outcome, pixels.overran);
        return result;
    }
    if (stop.requested()) {
        result.outcome = Outcome::Stopped;
        return result;
    }

    // The picture is judged before it goes into the record: a file that is refused, or that is
    // no picture, leaves the record's picture as it was instead of taking it away. A picture that
    // JPEG cannot hold (a side above 65535 pixels) could never be stored: it is refused as too big
    // to store, never passed over in silence.
    // Its encoding ends with the read's stop too; only its size is kept.
    const qsizetype stored = [&] {
        const PictureDecoder::StopInForce stopping(stop);
        return ProjectSave::storedPicture(pixels.image).size();
    }();
    if (stop.requested()) {
        result.outcome = Outcome::Stopped;
        return result;
    }
    if (stored == 0) {
        result.outcome = Outcome::TooBig;
        return result;
    }
    if (stored > Saturating::product(request.maxKb, 1024)) {
        result.outcome = Outcome::TooBig;
        return result;
    }
    if (stop.requested()) {
        result.outcome = Outcome::Stopped;
        return result;
    }
    // Held as its file, read again by the decoder whenever a paint needs its pixels: the reader
    // of stored pictures, which gives these very pixels for these bytes.
    result.picture = Picture::fromFile(bytes, header, pixels.image);
    result.preview = fittedPreview(request.canvasSize, pixels.image, request.cautionIcon);
    result.outcome = Outcome::Taken;
    return result;
}

void ChosenFileRead::run(const std::shared_ptr<ChosenFileRead>& after)
{
    if (after)
        after->waitUntilEnded();
    Result result = readNow(request_, stop_);
    {
        std::lock_guard guard(lock_);
        result_ = std::move(result);
        hasEnded_ = true;
    }
    endedChanged_.notify_all();
}

bool ChosenFileRead::waitUntilEnded(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(lock_);
    return endedChanged_.wait_until(guard, deadline, [this] { return hasEnded_; });
}

void ChosenFileRead::waitUntilEnded()
{
    std::unique_lock guard(lock_);
    endedChanged_.wait(guard, [this] { return hasEnded_; });
}

void ChosenFileRead::tell()
{
    const Ended ended = std::exchange(ended_, nullptr);
    if (!ended || stop_.requested())
        return;
    Result result;
    {
        std::lock_guard guard(lock_);
        result = std::move(result_);
    }
    ended(result);
}

std::chrono::nanoseconds ChosenFileRead::processorTime()
{
    // Its thread is joined on this thread only, so it is here to be asked as long as it is
    // joinable.
    if (!thread_.joinable())
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(threadProcessorNsOf(thread_.native_handle()));
}

void ChosenFileRead::stop()
{
    stop_.request();
}

int ChosenFileRead::underWay()
{
    return ChosenFileReads::instance().underWay();
}

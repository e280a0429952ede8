#pragma once

#include "overridable.h"

#include <QtGlobal>

// What the pictures of an open project may hold in memory, in one place. Each is a bound that a
// project of a few dozen pictures never meets, set so that a project of hundreds, or of pictures
// far larger than a screen, stays within what a desktop can spare. Tests set them small with a
// ScopedOverride, so that they fill a budget without allocating it.
namespace MemoryBudgets {

// Pixels of pictures held as their files, read last and kept for the next paint at the same size:
// a dozen full-HD pictures, what one screen of large pictures shows, so that a repaint reads no
// file again.
inline Overridable<qint64> keptPixelsBytes { 96LL * 1024 * 1024 };

// Copies of pictures scaled to their drawn size, in kilobytes: a canvas of full-HD pictures twice
// over at any zoom. The copies the paint under way and the last whole paint drew are kept beyond
// it, since letting them go would scale every picture again at every paint.
inline Overridable<qint64> scaledCopiesKilobytes { 64 * 1024 };
// Beyond this, a screen's worth many times over (a zoomed canvas of hundreds of pictures), the
// copies of one paint are no longer kept: pictures are drawn directly and nothing grows further.
inline Overridable<qint64> scaledCopiesCeilingKilobytes { 768 * 1024 };

// What the fetched live pictures of one project (pictures from a URL, snapshots, forecasts) hold
// together: a hundred full-HD frames. A picture that arrives when the others hold nearly all of it
// is kept smaller, so a project of many webcams cannot take the machine's memory.
inline Overridable<qint64> livePicturesBytes { 256LL * 1024 * 1024 };

// What one picture may take while it is decoded, in MiB: its pixels, the copies a scaling makes of
// them, and what its decoder keeps beside them. A photograph of 48 megapixels reads whole even
// when progressive (8064 x 6048 with 4:2:0 sampling keeps 146 MB of coefficients beside its
// 195 MB of pixels); a small file that claims a huge size (a decompression bomb) is refused
// before anything is allocated, and one that cannot be read smaller is never read.
inline Overridable<int> decodeLimitMiB { 336 };

// What the reads of pictures under way in the whole process hold together, in bytes (see
// ReadingBudget): their decodes as the decoder counts them, and the copies they make of their
// pixels. Two reads at the most one may take, so that two large honest photographs, or four
// cameras' pictures of 24 megapixels, or several smaller ones, decode side by side.
inline Overridable<qint64> readingBytes { 2 * 336LL * 1024 * 1024 };
// Of that, what reads whose files' bytes do not earn their decode (a file of a few hundred bytes
// claiming a huge picture, an icon whose directory says 16 x 16 holding a picture thousands wide,
// but also a flat screenshot) may hold together: one read at the most one may take, so that any
// number of small files claiming large pictures make the process take one decode, while honest
// pictures that compress well still read side by side within it.
inline Overridable<qint64> unearnedReadingBytes { 336LL * 1024 * 1024 };
// Room of their own for small reads (headers, pictures at screen size) beyond that, so that they
// never wait behind large reads: a read of a quarter of it at most is small, so that four such
// run beside whatever large reads fill the budget.
inline Overridable<qint64> smallReadingBytes { 64LL * 1024 * 1024 };

} // namespace MemoryBudgets

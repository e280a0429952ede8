#pragma once

#include <QFileInfo>
#include <QJsonObject>
#include <QString>

#include <QStringList>

#include <atomic>

// Small services the updater's parts share: folder trees, temporary folders, the digest of a
// package, credentials in a URL and the filling of a record from a feed object. A file or
// folder is given by its path; an empty path stands for "none".
namespace Nuvo {

class Information;

// Deletes a file, or a folder with everything in it (sub-folders first, then the other
// entries, then the folder). What cannot be deleted stays, silently. A symbolic link is
// removed as the link: the walk never follows one out of the tree.
void DeleteRecursive(const QString& path);

// Deletes every file named ".DS_Store" (any letter case) anywhere below the folder. Stops, having
// deleted nothing, when `cancelled` is set before the walk ends (checked before each folder).
void DeleteDSStoreRecursive(const QString& folder, const std::atomic<bool>* cancelled = nullptr);

// True when the item and everything below it can be written. Entries below it that bear the
// removal thread's hidden names (removalthread.h) are skipped with what they hold; so is what an
// unpacking folder (unpackFolderName) among the item's own entries holds, which the next attempt
// moves aside whole and deletes beside the window (only that folder itself must be writable).
bool IsWriteableRecursive(const QString& path);

// The name of the folder that an update unpacks into, beside the program: the application's name
// from the feed followed at once by "- decompressed".
QString unpackFolderName(const QString& appName);
// Whether a name has that form, whatever application it names.
bool isUnpackFolderName(const QString& name);

// Whether the item is there, or is a symbolic link (whose target may not be).
bool existsOrIsLink(const QFileInfo& info);

// A new, empty folder of our own in the system's temporary folder (mode 0700). Raises
// IOException when none can be made.
QString GetTemporaryFolder();

// The running program's executable file.
QString TrueExecutableFile();

// MD5 of the file's bytes as 32 lower-case hexadecimal digits; empty when it cannot be read,
// or when `cancelled` is set before the last block (checked before each block).
QString HashOfFile(const QString& path, const std::atomic<bool>* cancelled = nullptr);

// Whether a downloaded package's digest is the one the feed gave, without regard to letter
// case. An empty expected hash or an empty digest (a file that could not be read) never matches.
bool hashMatches(const QString& expected, const QString& computed);

// The URL without a "user:password@" written into it.
QString StripURLCredentials(const QString& url);

// Sets the target's public writable fields from the same-named members of the object whose
// values are neither objects nor arrays. A value the field cannot take raises, with the fields
// set so far keeping their new values.
void JSONToProperties(const QJsonObject& data, Information& target);

// The platform's notion of a writable item, as the updater uses it; exposed for its tests.
bool isWritableItem(const QString& path);

} // namespace Nuvo

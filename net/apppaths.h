#pragma once

#include <QString>

// Where the program keeps its own files.
class AppPaths {
public:
    // The user's application-data folder (follows XDG_DATA_HOME).
    static QString applicationData();
    // The "Quorvel" folder under it.
    static QString appDataFolder();
    // Creates the folder (and missing parents) when needed, owner-only (0700).
    // Returns false when it cannot be created.
    static bool ensurePrivateFolder(const QString& path);
    // Restricts an existing file to its owner (0600).
    static bool makeFilePrivate(const QString& path);
};

#include "updatechecker.h"

#include <QDir>

namespace Nuvo {

UpdateChecker::UpdateChecker(const QString& folder, const QString& preferenceFileName)
    : PrefFile(QDir(folder).filePath(preferenceFileName))
{
    LoadPrefs();
}

UpdateChecker::~UpdateChecker()
{
    SavePrefs();
}

void UpdateChecker::ExecuteAsync()
{
    // The feed is not fetched yet: the check ends here, and the preferences are written back
    // when the last holder lets the checker go.
}

bool UpdateChecker::IsAllowed(quint32 mask) const
{
    if (mask == 0)
        return AllowedInteraction == 0;
    return (AllowedInteraction & mask) == mask;
}

bool UpdateChecker::HandleError(const QString& message)
{
    if (IsAllowed(8) && askTryAgain && askTryAgain(message))
        return true;
    mResult = ResultType::Error;
    return false;
}

} // namespace Nuvo

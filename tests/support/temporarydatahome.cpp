/*
 * Swaps XDG_DATA_HOME for a temporary folder and restores it, telling a variable set but empty
 * from an unset one.
 */
#include "temporarydatahome.h"

TemporaryDataHome::TemporaryDataHome()
{
    if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        saved_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder_.path().toLocal8Bit());
}

TemporaryDataHome::~TemporaryDataHome()
{
    if (saved_)
        qputenv("XDG_DATA_HOME", *saved_);
    else
        qunsetenv("XDG_DATA_HOME");
}

/*
 * Gives the program's version as a QString, read from the build's Latin-1 version text.
 */
#include "app_version.h"

#include "velunaris_version.h"

namespace velunaris {

QString applicationVersion()
{
    return QString::fromLatin1(kVersionText);
}

} // namespace velunaris

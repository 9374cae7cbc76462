/*
 * Treats a run as the elevated helper whenever PKEXEC_UID is set.
 */
#include "ElevationGuard.h"

#include <QtGlobal>

bool underElevatedHelper()
{
    return qEnvironmentVariableIsSet("PKEXEC_UID");
}

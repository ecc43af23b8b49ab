#pragma once
// The shared transcript value records as the store hands them out, and the history search
// page built from them.

#include "deviceonlypolicy.h"
#include "transcriptsnapshot.h"

#include <service/servicerecords.h>

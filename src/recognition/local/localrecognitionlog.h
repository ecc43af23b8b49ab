/*
 * Shares one logging category among the local engine sources.
 */
#pragma once
#include "logging.h"

VESKO_DECLARE_LOGGING_CATEGORY(lcLocalEngines)

#include "appupdater.h"

#include "moc_appupdater.cpp"

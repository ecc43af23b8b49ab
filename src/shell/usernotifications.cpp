#include "usernotifications.h"

#include "moc_usernotifications.cpp"

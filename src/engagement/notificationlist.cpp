#include "notificationlist.h"

#include "moc_notificationlist.cpp"

#include "usernotices.h"

#include "moc_usernotices.cpp"

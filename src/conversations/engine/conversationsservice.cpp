#include "conversationsservice.h"

#include "moc_conversationsservice.cpp"

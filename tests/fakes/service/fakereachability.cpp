#include "fakereachability.h"

#include "moc_fakereachability.cpp"

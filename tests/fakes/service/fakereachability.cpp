#include "fakereachability.h"

// The threads library Etc1001204 in one include.
#pragma once

#include "jtc/JTCMonitor.h"
#include "jtc/JTCThread.h"

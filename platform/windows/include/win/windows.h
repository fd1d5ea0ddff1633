// Everything of the Windows stand-in in one include.
#pragma once

#include "win/codepage.h"
#include "win/eventlog.h"
#include "win/kernel.h"
#include "win/loader.h"
#include "win/paths.h"
#include "win/registry.h"
#include "win/types.h"
#include "win/winerror.h"
#include "win/user.h"
#include "win/window.h"

#pragma once

// Forwarding header while the session's own files still include it here.
#include "foundation/Graphemes.h"

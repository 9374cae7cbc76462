/* Wine's pktdef.h (wine-pktdef.h) behind the wintab.h that fits it; see wintab.h. */
#include "wintab.h"
#include "wine-pktdef.h"

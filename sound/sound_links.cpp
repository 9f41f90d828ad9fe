/*
 * Defines the single global set of hooks, each null until installed.
 */
#include "sound/sound_links.h"

Sound_links sound_links;

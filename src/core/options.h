// Game options read from the data file and "options.ini".
#pragma once

// Error dialogs are shown while set; "-noerrors" clears it, and the defaults
// set it again at every load.
extern bool Option_ShowErrors;

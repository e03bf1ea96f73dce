#pragma once

// Times one full preset scan: the embedded bank and a user folder of 500
// preset files in a temporary folder. Prints one line.
void benchPresetScan();

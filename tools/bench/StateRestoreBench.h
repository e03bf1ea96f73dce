#pragma once

// Times the host state restore of the largest states it takes, each filled
// with what the parser and the restore spend most time on. Prints a line a
// state and the slowest.
void benchStateRestore();

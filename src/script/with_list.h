// The with-instance list: the instances a with-block selects are gathered
// here, in selection order and each at most once, then drained into the
// block's record. It is empty between with-blocks. Main thread only.
#pragma once

class CInstance;

// Unlinks every instance and empties the list.
void WithList_Clear();
// Moves the instance to the tail (appending it when absent); true when it was
// in the list before.
bool WithList_MoveToTail(CInstance* instance);
// Takes the instance out of the list when it is in it.
void WithList_Remove(CInstance* instance);
int WithList_Count();
// Empties the list into output: for each instance, head to tail, the
// previously visited one is written (null first) and the instance becomes
// *currentInstance. The output ends as null followed by all but the last
// instance, and *currentInstance is the last. Returns the end of the output.
CInstance** WithList_Drain(CInstance** output, CInstance** currentInstance);

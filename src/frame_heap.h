// The C library's heap tuned for the frame loop: memory a frame frees stays in the heap for the next
// frame instead of going back to the system and faulting in again.
// Requires: calling it once, first thing in the program entry, before the window and the GL driver
// start allocating.
#pragma once

void keep_frame_memory_in_heap();
